#!/usr/bin/env python3
"""How many control connections the ordinary use of common FTP clients
opens, a minute and at once, how many logins it has refused, and how much
activity log it makes; and what a password guesser gets: the figures the
limits of the first zorad.xml (connections per address and in all, the
anti-hammer's two brakes, the log budget, the time-outs) are chosen above.

    python3 bench/client_connections.py [--build build] [--files 1000] [--only NAME ...]
                                        [--open] [--minutes 10] [--engine PATH --conf FILE]

A fresh engine for each client (the first zorad.xml's limits; with --open
the connection limits and both brakes off, as before they were measured)
serves a tree of --files small files in 10 folders to the anonymous
account, and a writable account "bench" (password "pw", dot files shown).
Each client below runs alone, one after another; for each the script reads
server.log and prints the connections it opened, the most that fell within
one minute, the most open at once (sampled from the kernel's table of
sockets every 20 ms), the logins refused, the anti-hammer's blocks, and
the most bytes of log written within one minute. Connections are counted
from the SYNs on the loopback where tcpdump may capture (as root), else
from the log's connection lines:

  rclone-copy, rclone-sync, rclone-check   --transfers 8 --checkers 16
  rclone-lsd                               one copy, then lsd five times
  rclone-minute                            copy, sync and check, then lsd five times
  lftp-mirror                              mirror --parallel=4
  wget-mirror                              wget -m
  gio-copy                                 a folder copied through gvfs, as the desktop's file manager does
  filezilla                                FileZilla's defaults, the folder downloaded (under Xvfb with openbox)
  readme-clients                           lftp, curl, wget, ftplib, tnftp and ncftp one after another,
                                           each listing and then fetching a file (tests/e2e/readme_clients.py)

Heavy scripted use, what a backup script or an impatient user does:

  backup-loop                 one rclone copy per folder, up then down (a backup script's loop)
  rclone-sequence             rclone's defaults: copy up, copy down, sync, check --download; then
                              copy up, copy down and check --download with --transfers 16 --checkers 32
  rclone-16-minute            copy up, copy down and check --download with 16/32, back to back for a minute
  lftp-mirror-loop            lftp mirror --parallel=8 of each folder in turn, then of the whole tree
  filezilla-10                FileZilla with its transfer limit raised to 10, the folder downloaded
  rclone-16-loop              sync up, check --download and sync down with 16/32, looped for
                              --minutes; each step's time and status told
  wrong-password              a saved password gone wrong: rclone (its default retries, 16/32),
                              lftp, curl and FileZilla's defaults each try once, as a user would

and what the brakes are for (run only when named with --only):

  flood                       a client reconnecting as fast as it can for 20 s
  guesser                     hydra guessing the password of "bench" with 16 tasks for 60 s
  guesser-16, guesser-64      hydra with 16 and 64 tasks for --minutes
  guesser-paced               hydra with 16 tasks, each waiting 2 s between connections
                              (-W 2), for --minutes

For the guessers the script prints the passwords checked (PASS lines less
those refused unchecked while the address was blocked) and an hour's
projection: checked within the first block's cycle (until it began, then
its length) over that cycle, or the rate of the run when no block began.

Witnesses missing from the machine are skipped (apt-get install rclone
lftp wget tnftp ncftp filezilla xdotool openbox xvfb gvfs-backends
python3-gi dbus-x11 hydra).
"""

import argparse
import ftplib
import socket
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from readme_clients import try_readme_clients  # noqa: E402

STAMPED = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.*)$")
MINUTES = 10
CLIENT_TIMEOUT = 900
# GObject's bindings come with Debian's Python, not with one a user put first.
SYSTEM_PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else "python3"


def stamp_seconds(stamp):
    return datetime.strptime(stamp.decode(), "%Y-%m-%d %H:%M:%S").timestamp()


def log_since(log, offset):
    """(seconds, line bytes, is a new connection) of each line past |offset|."""
    with open(log, "rb") as text:
        text.seek(offset)
        data = text.read()
    lines = []
    for line in data.split(b"\r\n"):
        match = STAMPED.match(line)
        if match:
            lines.append((stamp_seconds(match.group(1)), len(line) + 2, line.endswith(b"> new client connected ")))
    return lines


def most_within(points, seconds=60):
    """The largest sum of (seconds, weight) points whose stamps lie within
    |seconds| of each other (stamps have whole seconds)."""
    best, total, first = 0, 0, 0
    for last in range(len(points)):
        total += points[last][1]
        while points[last][0] - points[first][0] >= seconds:
            total -= points[first][1]
            first += 1
        best = max(best, total)
    return best


class OpenCounter:
    """The most connections open at once to |port|: the established sockets
    whose local port is |port| in the kernel's table, every 20 ms."""

    def __init__(self, port):
        self.port = f":{port:04X} "
        self.most = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def count(self):
        with open("/proc/net/tcp") as table:
            next(table)
            # local address, remote address, state (01: established)
            return sum(1 for line in table if line.split()[1].endswith(self.port[:-1]) and line.split()[3] == "01")

    def sample(self):
        while not self.done.wait(0.02):
            self.most = max(self.most, self.count())

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.most


class SynCounter:
    """The stamps of the connections clients open to |port|, from the SYNs
    tcpdump sees on the loopback: counted as the brake counts them, before
    the engine has a word to say (the activity log's budget may skip the
    connection lines of a busy client). None where tcpdump is missing or
    may not capture (it needs root)."""

    def __init__(self, port):
        self.process = None
        if shutil.which("tcpdump") is None or os.geteuid() != 0:
            return
        # Into a file, not a pipe read only at the end: a full pipe would
        # stop tcpdump, and the count with it, at about a thousand lines.
        self.lines = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-nn", "-tt", "-l", "-q", "--immediate-mode", "-B", "65536",
             f"tcp dst port {port} and tcp[tcpflags] & (tcp-syn|tcp-ack) == tcp-syn"],
            stdout=self.lines, stderr=subprocess.PIPE)
        # tcpdump says on its error output when it listens.
        self.process.stderr.readline()

    def stop(self):
        """The SYN stamps in seconds, or None."""
        if self.process is None:
            return None
        time.sleep(0.5)
        self.process.terminate()
        _, said = self.process.communicate(timeout=30)
        dropped = re.search(rb"(\d+) packets? dropped by kernel", said)
        if dropped and int(dropped.group(1)):
            print(f"  tcpdump: {int(dropped.group(1))} packets dropped: the count is short of them")
        self.lines.seek(0)
        out = self.lines.read().decode()
        self.lines.close()
        return [float(line.split()[0]) for line in out.splitlines() if line[:1].isdigit()]


def make_tree(root, files):
    for index in range(files):
        folder = root / f"d{index % 10:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"file{index:04d}.txt").write_bytes(os.urandom(512 + index % 3584))


def have(*programs):
    return all(shutil.which(program) for program in programs)


def run(command, env=None, cwd=None, timeout=CLIENT_TIMEOUT):
    done = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}: {done.stdout.decode(errors='replace')[-2000:]}")
    return done.stdout.decode(errors="replace")


def run_hydra(arguments, folder, seconds):
    """hydra with |arguments| in |folder| for at most |seconds|: stopped
    with the tasks it forked (each a process of its own)."""
    process = subprocess.Popen(["hydra", "-I", *arguments], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        pass
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class Clients:
    def __init__(self, port, work, tree):
        self.port = port
        self.work = Path(work)
        self.tree = tree
        self.url = f"ftp://anonymous:guest@127.0.0.1:{port}"

    def fresh(self, name):
        folder = self.work / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return folder

    def rclone_env(self):
        env = dict(os.environ)
        obscured = run(["rclone", "obscure", "pw"]).strip()
        env.update(RCLONE_CONFIG_ZORA_TYPE="ftp", RCLONE_CONFIG_ZORA_HOST="127.0.0.1",
                   RCLONE_CONFIG_ZORA_PORT=str(self.port), RCLONE_CONFIG_ZORA_USER="bench",
                   RCLONE_CONFIG_ZORA_PASS=obscured, RCLONE_CONFIG=str(self.work / "rclone.conf"))
        return env

    RCLONE_LOAD = ["--transfers", "8", "--checkers", "16"]

    def rclone_copy(self):
        run(["rclone", "copy", "zora:tree", str(self.fresh("rclone-copy")), *self.RCLONE_LOAD], self.rclone_env())

    def rclone_sync(self):
        run(["rclone", "sync", str(self.tree), "zora:upload", *self.RCLONE_LOAD], self.rclone_env())

    def rclone_check(self):
        run(["rclone", "check", str(self.tree), "zora:tree", *self.RCLONE_LOAD], self.rclone_env())

    def rclone_lsd(self):
        env = self.rclone_env()
        run(["rclone", "copy", "zora:tree", str(self.fresh("rclone-lsd")), "--transfers", "4"], env)
        for _ in range(5):
            run(["rclone", "lsd", "zora:tree"], env)

    def rclone_minute(self):
        # A user's busy minute: the three together, then lsd a few times.
        self.rclone_copy()
        self.rclone_sync()
        self.rclone_check()
        for _ in range(5):
            run(["rclone", "lsd", "zora:tree"], self.rclone_env())

    def lftp_mirror(self):
        run(["lftp", "-c", f"open -u anonymous,guest -p {self.port} 127.0.0.1; "
             f"mirror --parallel=4 tree {self.fresh('lftp')}"])

    def wget_mirror(self):
        run(["wget", "-q", "-m", "-P", str(self.fresh("wget")), f"{self.url}/tree/"])

    def gio_copy(self):
        # A folder copied as the desktop's file manager copies it: every
        # file through the one gvfs mount, one g_file_copy each.
        target = self.fresh("gio")
        script = (
            "import sys\n"
            "from gi.repository import Gio\n"
            "def copy(source, target):\n"
            "    target.make_directory(None)\n"
            "    for info in source.enumerate_children('standard::name,standard::type', 0, None):\n"
            "        child = source.get_child(info.get_name())\n"
            "        if info.get_file_type() == Gio.FileType.DIRECTORY:\n"
            "            copy(child, target.get_child(info.get_name()))\n"
            "        else:\n"
            "            child.copy(target.get_child(info.get_name()), Gio.FileCopyFlags.NONE, None, None, None)\n"
            "copy(Gio.File.new_for_uri(sys.argv[1]), Gio.File.new_for_path(sys.argv[2]))\n")
        uri = f"ftp://anonymous@127.0.0.1:{self.port}/"
        run(["dbus-run-session", "--", "sh", "-c",
             f"gio mount -a '{uri}' </dev/null && {SYSTEM_PYTHON} -c \"$0\" '{uri}tree' '{target}/tree'; "
             f"status=$?; gio mount -u '{uri}'; exit $status", script])

    RCLONE_HEAVY = ["--transfers", "16", "--checkers", "32"]

    def rclone_round(self, env, load, down):
        run(["rclone", "copy", str(self.tree), "zora:upload/tree", *load], env)
        run(["rclone", "copy", "zora:upload/tree", str(down), *load], env)
        run(["rclone", "check", "--download", str(self.tree), "zora:upload/tree", *load], env)

    def backup_loop(self):
        # for d in d00 .. d09; do rclone copy tree/$d zora:loop/$d; done, then the same down.
        env, down = self.rclone_env(), self.fresh("backup-loop")
        folders = sorted(path.name for path in self.tree.iterdir() if path.is_dir())
        for folder in folders:
            run(["rclone", "copy", str(self.tree / folder), f"zora:upload/loop/{folder}"], env)
        for folder in folders:
            run(["rclone", "copy", f"zora:upload/loop/{folder}", str(down / folder)], env)

    def rclone_sequence(self):
        env, down = self.rclone_env(), self.fresh("rclone-sequence")
        run(["rclone", "copy", str(self.tree), "zora:upload/tree"], env)
        run(["rclone", "copy", "zora:upload/tree", str(down / "copy")], env)
        run(["rclone", "sync", str(self.tree), "zora:upload/sync"], env)
        run(["rclone", "check", "--download", str(self.tree), "zora:upload/sync"], env)
        self.rclone_round(env, self.RCLONE_HEAVY, down / "heavy")

    def rclone_16_minute(self):
        env = self.rclone_env()
        began = time.monotonic()
        rounds = 0
        while time.monotonic() - began < 60:
            self.rclone_round(env, self.RCLONE_HEAVY, self.fresh("rclone-16-minute"))
            rounds += 1
        print(f"  rclone-16-minute: {rounds} rounds")

    def lftp_mirror_loop(self):
        down = self.fresh("lftp-loop")
        open_line = f"open -u anonymous,guest -p {self.port} 127.0.0.1"
        for folder in sorted(path.name for path in self.tree.iterdir() if path.is_dir()):
            run(["lftp", "-c", f"{open_line}; mirror --parallel=8 tree/{folder} {down / folder}"])
        run(["lftp", "-c", f"{open_line}; mirror --parallel=8 tree {down / 'whole'}"])

    def filezilla_10(self):
        self.filezilla(transfers=10)

    def flood(self):
        # Connect, read nothing, close: as fast as one client can for 20 s.
        # Told from the client's side too: a capture drops SYNs at this rate.
        deadline, opened = time.monotonic() + 20, 0
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5):
                    opened += 1
            except OSError:
                pass
        print(f"  flood: {opened} connections opened in 20 s")

    def guesser(self):
        words = self.fresh("guesser") / "words.txt"
        words.write_text("".join(f"guess{index:06d}\n" for index in range(100000)))
        # Bounded by time, not by the list: hydra is stopped after 60 s.
        run_hydra(["-t", "16", "-l", "bench", "-P", str(words), "-s", str(self.port), "127.0.0.1", "ftp"],
                  words.parent, 60)

    def rclone_16_loop(self):
        # The heaviest ordinary use of the issue that measured the first
        # zorad.xml: a loop of sync up, check --download and sync down.
        env, down = self.rclone_env(), self.fresh("rclone-16-loop")
        began, steps, failed, slowest = time.monotonic(), 0, [], (0.0, "")
        commands = (["sync", str(self.tree), "zora:upload/loop"],
                    ["check", "--download", str(self.tree), "zora:upload/loop"],
                    ["sync", "zora:upload/loop", str(down)])
        while time.monotonic() - began < MINUTES * 60:
            for command in commands:
                started = time.monotonic()
                done = subprocess.run(["rclone", *command, *self.RCLONE_HEAVY], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=CLIENT_TIMEOUT)
                took = time.monotonic() - started
                steps += 1
                slowest = max(slowest, (took, command[0]))
                if done.returncode != 0:
                    failed.append(f"{command[0]} exit {done.returncode}: {done.stderr.strip()[-300:]}")
        print(f"  rclone-16-loop: {steps} steps in {time.monotonic() - began:.0f} s, {len(failed)} failed, "
              f"the slowest {slowest[1]} {slowest[0]:.1f} s")
        for failure in failed[:5]:
            print(f"    {failure}")

    def wrong_password(self):
        # Each client tries once with a wrong password, as a user whose
        # saved password went stale runs it; the refused logins are counted
        # per client from the log.
        env = self.rclone_env()
        env["RCLONE_CONFIG_ZORA_PASS"] = run(["rclone", "obscure", "stale"]).strip()
        tries = {
            "rclone": lambda: subprocess.run(["rclone", "copy", "zora:tree", str(self.fresh("wrong-rclone")),
                                              *self.RCLONE_HEAVY], env=env, capture_output=True, timeout=600),
            "lftp": lambda: subprocess.run(["lftp", "-c", f"open -u bench,stale -p {self.port} 127.0.0.1; ls"],
                                           capture_output=True, timeout=600),
            "curl": lambda: subprocess.run(["curl", "-s", f"ftp://bench:stale@127.0.0.1:{self.port}/"],
                                           capture_output=True, timeout=600),
        }
        log = self.work.parent / "home" / "server.log"
        for name, attempt in tries.items():
            before = log.read_bytes().count(b"> 530 ") if log.exists() else 0
            began = time.monotonic()
            attempt()
            time.sleep(1.5)
            refused = log.read_bytes().count(b"> 530 ") - before
            print(f"  wrong-password: {name} had {refused} logins refused in {time.monotonic() - began:.0f} s")

    def hydra(self, tasks, *pacing):
        # hydra gives up when its connections are refused: started again
        # at once each time, as a guesser that means it would, until the
        # time is over.
        words = self.fresh(f"guesser-{tasks}") / "words.txt"
        words.write_text("".join(f"guess{index:06d}\n" for index in range(200000)))
        deadline, starts = time.monotonic() + MINUTES * 60, 0
        while time.monotonic() < deadline:
            starts += 1
            # In its own folder (it leaves hydra.restore where it runs).
            run_hydra(["-t", str(tasks), *pacing, "-l", "bench", "-P", str(words), "-s", str(self.port),
                       "127.0.0.1", "ftp"], words.parent, max(1, deadline - time.monotonic()))
            time.sleep(1)
        print(f"  hydra with {tasks} tasks {' '.join(pacing)} started {starts} times")

    def guesser_16(self):
        self.hydra(16)

    def guesser_64(self):
        self.hydra(64)

    def guesser_paced(self):
        self.hydra(16, "-W", "2")

    def readme_clients(self):
        try_readme_clients(self.port, self.fresh("readme"), CLIENT_TIMEOUT)

    def filezilla(self, transfers=None):
        run([sys.executable, str(Path(__file__).with_name("filezilla_download.py")), "--port", str(self.port),
             "--folder", "tree", "--files", str(sum(1 for path in self.tree.rglob("*") if path.is_file())),
             "--target", str(self.fresh("filezilla")), *(["--transfers", str(transfers)] if transfers else [])],
            timeout=CLIENT_TIMEOUT)


SCENARIOS = {
    "rclone-copy": (("rclone",), Clients.rclone_copy),
    "rclone-sync": (("rclone",), Clients.rclone_sync),
    "rclone-check": (("rclone",), Clients.rclone_check),
    "rclone-lsd": (("rclone",), Clients.rclone_lsd),
    "rclone-minute": (("rclone",), Clients.rclone_minute),
    "lftp-mirror": (("lftp",), Clients.lftp_mirror),
    "wget-mirror": (("wget",), Clients.wget_mirror),
    "gio-copy": (("gio", "dbus-run-session"), Clients.gio_copy),
    "filezilla": (("filezilla", "xdotool", "openbox", "Xvfb"), Clients.filezilla),
    "readme-clients": (("lftp", "curl", "wget", "tnftp", "ncftpget"), Clients.readme_clients),
    "backup-loop": (("rclone",), Clients.backup_loop),
    "rclone-sequence": (("rclone",), Clients.rclone_sequence),
    "rclone-16-minute": (("rclone",), Clients.rclone_16_minute),
    "lftp-mirror-loop": (("lftp",), Clients.lftp_mirror_loop),
    "filezilla-10": (("filezilla", "xdotool", "openbox", "Xvfb"), Clients.filezilla_10),
    "rclone-16-loop": (("rclone",), Clients.rclone_16_loop),
    "wrong-password": (("rclone", "lftp", "curl"), Clients.wrong_password),
    "flood": ((), Clients.flood),
    "guesser": (("hydra",), Clients.guesser),
    "guesser-16": (("hydra",), Clients.guesser_16),
    "guesser-64": (("hydra",), Clients.guesser_64),
    "guesser-paced": (("hydra",), Clients.guesser_paced),
}
# What the brakes must stop, not ordinary use: run only when named.
ATTACKS = ("flood", "guesser", "guesser-16", "guesser-64", "guesser-paced")
BLOCK_BEGAN = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) anti-hammer: \S+ blocked for (\d+) s after", re.M)


def passwords_checked(log, offset, began):
    """(checked, an hour's projection, the blocks begun) of a guesser's run
    whose lines lie past |offset| of |log| and which began at |began|
    (seconds since the epoch)."""
    with open(log, "rb") as text:
        text.seek(offset)
        data = text.read()
    stamps = [stamp_seconds(line[:19]) for line in data.split(b"\r\n") if b"> PASS ******" in line]
    unchecked = data.count(b"the password was not checked")
    blocks = BLOCK_BEGAN.findall(data)
    checked = len(stamps) - unchecked
    if not stamps:
        return 0, 0, 0
    if blocks:
        # Checked in the first cycle (to the block, then the block): the
        # rate a guesser keeps up hour after hour.
        first = stamp_seconds(blocks[0][0])
        cycle = max(1.0, first - began) + int(blocks[0][1])
        second = stamp_seconds(blocks[1][0]) if len(blocks) > 1 else float("inf")
        lines = [line for line in data.split(b"\r\n") if b"> PASS ******" in line or b"was not checked" in line]
        within = sum(1 if b"> PASS" in line else -1 for line in lines if stamp_seconds(line[:19]) < second)
        return checked, within * 3600 / cycle, len(blocks)
    return checked, checked * 3600 / max(1.0, stamps[-1] - began), 0


def main():
    global MINUTES
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--engine", help="the zoradsvc program (default: the one of --build)")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--only", nargs="*", choices=sorted(SCENARIOS))
    parser.add_argument("--open", action="store_true",
                        help="the connection limits and both brakes off, as before they were measured")
    parser.add_argument("--minutes", type=float, default=MINUTES, help="how long the loops and guessers run")
    parser.add_argument("--conf", help="the first zorad.xml to measure (default conf/zorad.xml.in; an older one "
                                       "with --engine measures a release before)")
    options = parser.parse_args()
    if options.conf:
        conf = Path(tempfile.mkdtemp(prefix="zora-conf-"))
        shutil.copy(options.conf, conf / "zorad.xml.in")
        shutil.copy(zora_engine.CONF_DIR / "zoradstat.xml.in", conf / "zoradstat.xml.in")
        zora_engine.CONF_DIR = conf
    MINUTES = options.minutes
    os.environ["ZORADSVC"] = options.engine or str(Path(options.build) / "engine" / "zoradsvc")

    with tempfile.TemporaryDirectory(prefix="zora-clients-") as folder:
        folder = Path(folder)
        port = zora_engine.free_port()
        bench = folder / "bench"
        (bench / "upload").mkdir(parents=True)
        account = zora_engine.user_xml("bench", bench, "{clear}pw", rights="RWDALMVI",
                                       extra="").replace("<hidehiddenfile>1<", "<hidehiddenfile>0<")
        shipped = (zora_engine.CONF_DIR / "zorad.xml.in").read_text()
        limits = {"anti-hammer": re.search(r"<anti-hammer>(.*?)</anti-hammer>", shipped, re.S).group(1)}
        if options.open:
            limits = {"maxconnections": "0", "maxconns_perip": "0"}
        home = zora_engine.make_home(folder / "home", port, users=[account], server_conf=limits,
                                     files={"README.txt": "Something to look at.\n"})
        tree = home / "ftp" / "tree"
        make_tree(tree, options.files)
        shutil.copytree(tree, bench / "tree")
        os.chmod(folder, 0o755)
        clients = Clients(port, folder / "work", tree)
        log = home / "server.log"
        print(f"{'client':16} {'connections':>11} {'seconds':>8} {'in 10 s':>8} {'in 60 s':>8} {'in 300 s':>8} "
              f"{'at once':>8} {'refused logins':>14} {'blocks':>6} {'log KiB':>8} {'most log KiB in 60 s':>20} "
              f"{'skip lines':>10}")
        failed = 0
        for name in options.only or [name for name in SCENARIOS if name not in ATTACKS]:
            programs, scenario = SCENARIOS[name]
            if not have(*programs):
                print(f"{name:16} skipped: {', '.join(p for p in programs if not have(p))} missing")
                continue
            # Each client meets a fresh engine, as a first user would: no
            # log budget spent by the one before.
            log.unlink(missing_ok=True)
            shutil.rmtree(bench / "upload")
            (bench / "upload").mkdir()
            (home / "ftpd.log").unlink(missing_ok=True)
            # The refused login's real delay, as clients and guessers meet it.
            engine = zora_engine.Engine(home, port=port, env={"ZORAD_FAILED_LOGIN_DELAY_MS": "1000"}).start()
            syns = opened = None
            try:
                time.sleep(1)  # the lines of the harness's probe of the port come first
                offset = log.stat().st_size
                syns = SynCounter(port)
                opened = OpenCounter(port)
                began = time.monotonic()
                began_wall = time.time()
                scenario(clients)
                took = time.monotonic() - began
                time.sleep(1.5)  # the last disconnections reach the log
            except (RuntimeError, subprocess.SubprocessError, OSError, ftplib.Error) as error:
                print(f"{name:16} failed: {error}")
                failed += 1
                continue
            finally:
                engine.stop()
                stamps = syns.stop() if syns else None
                at_once = opened.stop() if opened else 0
            lines = log_since(log, offset)
            connections = [(at, 1) for at, _, new in lines if new] if stamps is None else [(at, 1) for at in stamps]
            with open(log, "rb") as text:
                text.seek(offset)
                said = text.read()
            errors = (home / "ftpd.log").read_bytes() if (home / "ftpd.log").exists() else b""
            print(f"{name:16} {len(connections):>11} {took:>8.1f} {most_within(connections, 10):>8} "
                  f"{most_within(connections, 60):>8} {most_within(connections, 300):>8} {at_once:>8} "
                  f"{said.count(b'> 530 '):>14} {len(BLOCK_BEGAN.findall(errors)):>6} "
                  f"{sum(size for _, size, _ in lines) / 1024:>8.0f} "
                  f"{most_within([(at, size) for at, size, _ in lines]) / 1024:>20.0f} "
                  f"{len(re.findall(rb'skipped [0-9]+ lines? of', said)):>10}", flush=True)
            if name.startswith("guesser"):
                checked, hourly, blocks = passwords_checked(log, offset, began_wall)
                print(f"  {name}: {checked} passwords checked in {took / 60:.1f} min, {blocks} blocks begun; "
                      f"an hour's projection {hourly:.0f}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
