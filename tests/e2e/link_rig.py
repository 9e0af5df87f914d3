"""The driven main window of the link tests, and what they put between it
and the engine.

Window runs zora_admin_driver's scenario "engine-link" (the real main window
offscreen, answering commands on its standard input between its other
work); Relay passes the window's connections on to the engine's socket and
can end them or make the engine's first answer late. LinkSequences drives
the link through random sequences of what can happen to it and checks,
after each, that the window is attached again and tells the truth
(test_admin_link_sequences.py, bench/admin_link_sequences.py).
"""

import os
import random
import select
import signal
import socket
import subprocess
import threading
import time

from admin_programs import driver, environment
from ftp_raw import wait_until
from zora_automation import attached
from zora_engine import Engine, free_port, make_home, user_xml

SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"
WAIT = 20.0


class Window:
    """The driven main window: one command in, its line(s) out. |socket_path|
    is the engine's socket, or a registration file (*.json) naming the
    engine the window starts as a local server when none listens."""

    def __init__(self, home, socket_path, env=None):
        """|env|: variables to set, or to take away when None."""
        env = environment({"QT_QPA_PLATFORM": "offscreen", **(env or {})})
        self.process = subprocess.Popen([driver(), "engine-link", str(home), str(socket_path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env)
        self.seen = []
        self.pending = b""
        assert self.read_until("ready", WAIT), self.seen

    def read_until(self, prefix, timeout):
        """Lines as they come (read unbuffered: select must see what is
        left), until one starts with |prefix| (a text, or a tuple of
        texts)."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.pending:
                raw, self.pending = self.pending.split(b"\n", 1)
                line = raw.decode(errors="replace")
                self.seen.append(line)
                if line.startswith(prefix):
                    return line
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.pending += chunk

    def ask(self, command, prefix, timeout=WAIT):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        line = self.read_until(prefix, timeout)
        assert line is not None, f"{command}: no '{prefix}' in {self.seen[-20:]}"
        return line

    def boxes(self):
        return [line[len("box: "):] for line in self.seen if line.startswith("box: ")]

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.flush()
                self.process.wait(WAIT)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class Relay:
    """Passes the window's connections on to the engine's socket, as the
    engine's own socket would, and can be made to answer a new connection's
    first message late (a busy engine on a loaded machine), to pass nothing
    of the engine's after that first answer (an engine fallen silent while
    its process still accepts), and to end the connections it holds (as the
    engine drops a window)."""

    def __init__(self, path, engine_socket):
        self.engine_socket = engine_socket
        self.first_answer_delay = 0.0
        self.silent_after_first_answer = False
        # The first answer that carries the server's whole configuration
        # (serverSetting) passed on this much later: a large site that the
        # engine takes long to tell.
        self.setting_delay = 0.0
        self.pairs = []
        self.lock = threading.Lock()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                window, _ = self.listener.accept()
            except OSError:
                return
            engine = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                engine.connect(self.engine_socket)
            except OSError:
                # No engine listens: the window hears the end at once.
                window.close()
                engine.close()
                continue
            with self.lock:
                self.pairs.append((window, engine))
            threading.Thread(target=self.pump, args=(window, engine), daemon=True).start()
            if self.setting_delay:
                delay, self.setting_delay = self.setting_delay, 0.0
                threading.Thread(target=self.pump_setting_late, args=(engine, window, delay), daemon=True).start()
                continue
            threading.Thread(target=self.pump, args=(engine, window, self.first_answer_delay,
                                                     self.silent_after_first_answer), daemon=True).start()

    @staticmethod
    def pump(source, target, delay=0.0, silent_after_first=False):
        passed = False
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if delay:
                    time.sleep(delay)
                    delay = 0.0
                if passed and silent_after_first:
                    continue
                target.sendall(data)
                passed = True
        except OSError:
            pass
        Relay.shut_both(source, target)

    @staticmethod
    def shut_both(source, target):
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    @staticmethod
    def pump_setting_late(source, target, delay):
        """As pump, line by line, the first serverSetting answer |delay|
        seconds late, and everything after it behind it."""
        pending = b""
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if delay and b'"result":"<server ' in line:
                        time.sleep(delay)
                        delay = 0.0
                    target.sendall(line + b"\n")
        except OSError:
            pass
        Relay.shut_both(source, target)

    def drop(self):
        with self.lock:
            pairs, self.pairs = self.pairs, []
        # The engine's end first: on a direct link both ends learn of the
        # end at once, so the window never attaches again before the
        # engine can tell that its old link has ended.
        for window, engine in pairs:
            for end in (engine, window):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()
        self.drop()


def user_limit(home, name="bob"):
    """The connection limit zorad.xml holds for the user |name|: "0", as
    the engine reads it, when the element is absent (a document the
    engine has not written since the test made it)."""
    text = (home / "zorad.xml").read_text()
    start = text.index(f'<user name="{name}">')
    element = text[start:text.index("</user>", start)]
    if "<maxconnections>" not in element:
        return "0"
    return element.split("<maxconnections>")[1].split("</maxconnections>")[0]


# How long a request of the user's may wait in the sequences: shortened, so
# that a sequence with a silent engine takes seconds. What the window says
# of a change may come this much later on a loaded machine.
BOUND_MS = 2000
SLACK = 8.0
# Attempts to attach again come every 3 s, each waiting up to the bound for
# the engine's first answer.
REATTACH_AT_MOST = 3.0 + BOUND_MS / 1000 + SLACK

# What the window says of a change, by the words of its message box.
TOLD_PENDING = "has not answered the change (SetUserConfig) yet"
TOLD_NOT_SAVED = ("The change was not saved (SetUserConfig)", "so this one (SetUserConfig) was not sent",
                  "The change was not made")
TOLD_LATE_SAVED = "The change was saved (SetUserConfig): the engine answered late."
TOLD_LATE_REFUSED = "The change was not saved (SetUserConfig): the engine refused it."
TOLD_LINK_ENDED = "The link to the engine ended before it answered the change (SetUserConfig)"


class SequenceFailure(AssertionError):
    pass


class LinkSequences:
    """An engine (its socket behind a Relay) and a window on it, driven
    through random sequences of what happens to a link (the engine stopped,
    continued, killed, started again, the window dropped) interleaved with
    the window's own work (its refresh, a change in a user's sheet, Start,
    Stop). After each sequence the engine answers again; the window must
    then be attached within REATTACH_AT_MOST, show what the engine holds,
    and have told the truth of every change."""

    def __init__(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        ftp = folder / "ftp"
        ftp.mkdir()
        self.home = make_home(folder / "engine", self.port, users=[user_xml("bob", ftp, "{clear}bobpw")])
        run = folder / "run"
        run.mkdir()
        os.chmod(run, 0o755)
        self.engine_socket = str(run / "zorad.sock")
        admin = folder / "admin"
        admin.mkdir()
        (admin / "tovakadmin.xml").write_text(SETTINGS)
        self.engine = None
        self.stopped = False
        self.start_engine()
        self.relay = Relay(str(folder / "relay.sock"), self.engine_socket)
        self.window = Window(admin, str(folder / "relay.sock"))
        self.window.ask(f"bound {BOUND_MS}", "bound: ")
        self.next_limit = 10
        # Each change: its limit and what the window said of it ("saved",
        # "not saved", "pending" until a later word, "unknown").
        self.changes = []
        self.boxes_read = 0
        self.reattach_times = []
        self.word_times = []

    def close(self):
        self.window.close()
        self.relay.close()
        if self.engine and self.engine.running():
            self.engine.signal(signal.SIGCONT)
            self.engine.kill()

    def start_engine(self):
        self.engine = Engine(self.home, self.port, env={"ZORAD_AUTOMATION_SOCKET": self.engine_socket}).start()
        self.stopped = False

    # ------------------------------------------------------------ steps

    def run(self, rng, steps):
        done = []
        for _ in range(steps):
            alive = self.engine.running()
            ops = ["pause", "change", "change", "refresh", "start", "stop", "drop"]
            if alive and not self.stopped:
                ops += ["halt", "kill"]
            if self.stopped:
                ops += ["resume", "resume", "kill"]
            if not alive:
                ops += ["restart", "restart"]
            op = rng.choice(ops)
            done.append(op)
            getattr(self, "op_" + op)(rng)
            self.read_words()
        done.append(f"recover ({self.recover():.1f} s)")
        return done

    def op_pause(self, rng):
        time.sleep(rng.uniform(0.1, 1.2))

    def op_refresh(self, rng):
        self.window.ask(f"refresh {rng.choice(['on', 'off'])}", "refresh: ")

    def op_start(self, _rng):
        self.window.ask("start", "started", timeout=BOUND_MS / 1000 + WAIT)

    def op_stop(self, _rng):
        self.window.ask("stop", "stopping")

    def op_drop(self, _rng):
        self.relay.drop()

    def op_halt(self, _rng):
        self.engine.signal(signal.SIGSTOP)
        self.stopped = True

    def op_resume(self, _rng):
        self.engine.signal(signal.SIGCONT)
        self.stopped = False

    def op_kill(self, _rng):
        self.engine.process.kill()
        self.engine.process.wait()
        self.stopped = False

    def op_restart(self, _rng):
        self.start_engine()

    def op_change(self, _rng):
        limit = str(self.next_limit)
        self.next_limit += 1
        before = len(self.window.boxes())
        self.window.ask("open-user bob", "opening: ")
        opened = self.window.read_until(("sheet: open", "edited: bob"), 2 * BOUND_MS / 1000 + SLACK)
        if opened is None:
            raise SequenceFailure(f"neither the sheet nor a word came: {self.window.seen[-8:]}")
        if opened == "edited: bob":
            # Refused before any sheet: the engine is gone.
            self.changes.append({"limit": limit, "told": "not saved"})
            return
        pressed = time.monotonic()
        self.window.ask(f"sheet-ok {limit}", "pressed")
        if self.window.read_until("edited: bob", BOUND_MS / 1000 + SLACK) is None:
            raise SequenceFailure(f"no word of the change within the bound: {self.window.seen[-8:]}")
        self.word_times.append(time.monotonic() - pressed)
        words = self.window.boxes()[before:]
        if any(TOLD_PENDING in word for word in words):
            told = "pending"
        elif any(word.startswith(TOLD_NOT_SAVED) or any(text in word for text in TOLD_NOT_SAVED) for word in words):
            told = "not saved"
        else:
            told = "saved"
        # What was told at once is what the engine holds now.
        held = user_limit(self.home)
        if told == "saved" and held != limit:
            raise SequenceFailure(f"change {limit} told saved, the engine holds {held}: {words}")
        if told == "not saved" and held == limit:
            raise SequenceFailure(f"change {limit} told not saved, the engine holds it: {words}")
        self.changes.append({"limit": limit, "told": told})

    def read_words(self):
        """Settles the pending changes by the later words, in order."""
        boxes = self.window.boxes()
        for word in boxes[self.boxes_read:]:
            settled = None
            if word.startswith(TOLD_LATE_SAVED):
                settled = "saved"
            elif word.startswith(TOLD_LATE_REFUSED) and not self.pending_is_fresh():
                settled = "not saved"
            elif word.startswith(TOLD_LINK_ENDED):
                settled = "unknown"
            if settled is None:
                continue
            pending = [change for change in self.changes if change["told"] == "pending"]
            if not pending:
                raise SequenceFailure(f"a late word with no change waiting for it: {word}")
            pending[0]["told"] = settled
        self.boxes_read = len(boxes)

    def pending_is_fresh(self):
        # "not saved: the engine refused it" is also what a change refused
        # at once says; it settles a pending change only when one waits.
        return not any(change["told"] == "pending" for change in self.changes)

    # ------------------------------------------------------------ checks

    def recover(self):
        """The engine answers again; returns how long the window took to be
        attached again."""
        if self.stopped:
            self.op_resume(None)
        if not self.engine.running():
            self.start_engine()
        answering = time.monotonic()
        self.window.ask("refresh on", "refresh: ")
        if self.window.ask("wait-link attached", "link: ", timeout=REATTACH_AT_MOST + 60) != "link: attached":
            raise SequenceFailure(f"not attached again: {self.window.seen[-8:]}")
        took = time.monotonic() - answering
        self.reattach_times.append(took)
        if took > REATTACH_AT_MOST:
            raise SequenceFailure(f"attached again only after {took:.1f} s")
        # Every change still waiting is told what became of it.
        if not wait_until(lambda: self.window.ask("unsettled", "unsettled: ") == "unsettled: 0",
                          timeout=BOUND_MS / 1000 + SLACK):
            raise SequenceFailure(f"a change stays unsettled: {self.window.seen[-8:]}")
        wait_until(lambda: self.read_words() or not any(c["told"] == "pending" for c in self.changes),
                   timeout=WAIT)
        self.read_words()
        if any(change["told"] == "pending" for change in self.changes):
            raise SequenceFailure(f"a change was never told what became of it: {self.changes[-3:]}")
        # What the window shows is what the engine holds.
        if not wait_until(lambda: self.window.ask("user-conf bob", "conf: ") == f"conf: - {user_limit(self.home)}",
                          timeout=WAIT):
            raise SequenceFailure(f"the window shows {self.window.ask('user-conf bob', 'conf: ')}, "
                                  f"the engine holds {user_limit(self.home)}; changes {self.changes[-3:]}, "
                                  f"last lines {self.window.seen[-30:]}")
        other = attached(self.engine_socket)
        running = other.get("serverStarted").result
        other.close()
        shown = f"actions: start {0 if running else 1} stop {1 if running else 0}"
        if not wait_until(lambda: self.window.ask("actions", "actions: ").startswith(shown), timeout=WAIT):
            raise SequenceFailure(f"the tool bar shows {self.window.ask('actions', 'actions: ')}, the server "
                                  f"{'runs' if running else 'is stopped'}")
        # No change told saved was lost, none told not saved was kept.
        held = user_limit(self.home)
        expected = None
        for change in self.changes:
            if change["told"] == "saved":
                expected = change["limit"]
            elif change["told"] == "unknown":
                expected = "?"
            elif change["limit"] == held:
                raise SequenceFailure(f"change {held} told not saved, the engine holds it")
        if expected not in (None, "?") and held != expected:
            raise SequenceFailure(f"change {expected} told saved, the engine holds {held}")
        return took


def run_sequences(folder, seeds, steps=(3, 7), report=None):
    """Runs one sequence per seed on one engine and window; raises
    SequenceFailure naming the seed of a failing one (its |rig| holds what
    the sequences before it measured)."""
    rig = LinkSequences(folder)
    try:
        for seed in seeds:
            rng = random.Random(seed)
            done = []
            try:
                done = rig.run(rng, rng.randint(*steps))
            except (SequenceFailure, AssertionError) as failure:
                told = SequenceFailure(f"seed {seed}: {failure}")
                # What the sequences before it measured.
                told.rig = rig
                raise told from failure
            if report:
                report(seed, done)
    finally:
        rig.close()
    return rig
