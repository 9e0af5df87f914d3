"""The administration program's window keeps its engine: a stopped engine
does not freeze it, a killed one is said to be gone and attached again when
a new one is back, edits made meanwhile are refused, and the download hits
are written on every way out.

zora_admin_driver's scenario "engine-link" runs the real main window
offscreen and answers commands on its standard input between its other
work; zoraserver ($ZORASERVER) is the program itself.
"""

import ftplib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from admin_programs import on_x_display
from ftp_raw import RawFtp, wait_until
from link_rig import SETTINGS, WAIT, Relay, Window, user_limit
from zora_automation import attached
from zora_engine import Engine, free_port, make_home, user_xml

# The time limit the window's calls had before: a stall longer than it.
OLD_CALL_LIMIT = 120


@pytest.fixture
def setup(tmp_path):
    """An engine on a home with the user bob, its socket in a short folder
    of its own (a new engine on the same home uses it again)."""
    port = free_port()
    ftp = tmp_path / "ftp"
    ftp.mkdir()
    (ftp / "hello.txt").write_bytes(b"hello\n" * 100)
    home = make_home(tmp_path / "engine", port, users=[user_xml("bob", ftp, "{clear}bobpw")])
    folder = tempfile.mkdtemp(prefix="zl-")
    os.chmod(folder, 0o755)
    socket_path = os.path.join(folder, "run", "zorad.sock")
    admin = tmp_path / "admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    engines = []

    def start_engine():
        engine = Engine(home, port, env={"ZORAD_AUTOMATION_SOCKET": socket_path}).start()
        engines.append(engine)
        return engine

    yield start_engine, home, socket_path, admin, port
    for engine in engines:
        if engine.running():
            engine.signal(signal.SIGCONT)
        engine.kill()
    shutil.rmtree(folder, ignore_errors=True)


def download(port):
    with ftplib.FTP() as client:
        client.connect("127.0.0.1", port, timeout=10)
        client.login("bob", "bobpw")
        data = []
        client.retrbinary("RETR hello.txt", data.append)
        return b"".join(data)


def test_a_stopped_engine_does_not_freeze_the_window_and_it_carries_on_after(setup):
    start_engine, _home, socket_path, admin, port = setup
    engine = start_engine()
    window = Window(admin, socket_path)
    try:
        assert window.ask("link", "link: ") == "link: attached"

        def time_on():
            window.ask("status", "status: ")
            shown = window.read_until("timeon: ", WAIT)[len("timeon: "):]
            return seconds_of(shown) if shown.count(":") == 2 else 0
        # The server's start time is read by then.
        assert wait_until(lambda: time_on() >= 1, timeout=WAIT)
        engine.signal(signal.SIGSTOP)
        # Longer than the old time limit of a call: the window answers all
        # along, its refreshes given up on the silent engine.
        slowest = 0.0
        deadline = time.monotonic() + OLD_CALL_LIMIT + 5
        while time.monotonic() < deadline:
            began = time.monotonic()
            window.ask("ping", "pong", timeout=10)
            slowest = max(slowest, time.monotonic() - began)
            time.sleep(1.0)
        # One refresh may wait out its short limit before the window knows.
        assert slowest < 5.0, slowest
        assert window.ask("link", "link: ") == "link: silent"
        status = window.ask("status", "status: ")
        assert "The engine does not answer." in status, status
        # The server's time on went on counting meanwhile (it stopped, and
        # jumped when the engine answered again).
        assert time_on() >= OLD_CALL_LIMIT

        engine.signal(signal.SIGCONT)
        assert window.ask("wait-link attached", "link: ", timeout=70) == "link: attached"
        # That it answers again is news in the status bar for a while (the
        # silence's word does not just vanish), and then no more.
        assert wait_until(lambda: "The engine answers again." in window.ask("status", "status: "), timeout=WAIT)
        # The news goes and "Ready" comes back.
        assert wait_until(lambda: window.ask("status", "status: ").endswith("| Ready"), timeout=WAIT + 10)
        assert download(port) == b"hello\n" * 100
        assert window.ask("wait-downloads 1", "downloads: ", timeout=70) == "downloads: 1"
        assert window.boxes() == []
    finally:
        window.close()


def test_a_killed_engine_is_said_gone_edits_are_refused_and_a_new_one_is_attached(setup):
    start_engine, home, socket_path, admin, port = setup
    engine = start_engine()
    window = Window(admin, socket_path)
    try:
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", port, timeout=10)
            client.login("bob", "bobpw")
            assert wait_until(lambda: window.ask("conns", "conns: ") == "conns: 1", timeout=WAIT)
        config_before = (home / "zorad.xml").read_bytes()

        engine.process.kill()
        engine.process.wait()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        status = window.ask("status", "status: ")
        assert "Engine gone" in status and "attaches again" in status, status
        tray = window.read_until("tray: ", WAIT)
        assert "gone" in tray, tray
        assert window.read_until("server: ", WAIT) == "server: Engine gone"
        assert window.ask("conns", "conns: ") == "conns: 0"

        # An edit now is refused with a message, before any sheet opens:
        # the sheet cannot open, no change was made ("The change was not
        # made" was told though nothing was changed yet).
        window.ask("edit-user bob", "edited: ")
        boxes = window.boxes()
        assert boxes == ["The engine is gone: its settings cannot be shown now. The window attaches again by itself "
                         "when the engine is back; open them again then."], boxes

        # A new engine on the same home: the window finds it by itself.
        start_engine()
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached"
        assert "bob" in window.ask("tree", "tree:")
        # The window goes on answering while it attaches: it is told once
        # done, and the word goes once it is no longer news.
        assert wait_until(lambda: "Attached to the engine again." in window.ask("status", "status: "), timeout=30)
        # The news goes and "Ready" comes back.
        assert wait_until(lambda: window.ask("status", "status: ").endswith("| Ready"), timeout=WAIT + 10)
        assert download(port) == b"hello\n" * 100
        assert window.ask("wait-downloads 1", "downloads: ", timeout=30) == "downloads: 1"
        # Nothing was lost: the engine's document is as it was.
        assert (home / "zorad.xml").read_bytes() == config_before
        assert len(window.boxes()) == 1
    finally:
        window.close()


def test_a_window_dropped_attaches_again_to_an_engine_slow_to_answer_its_new_connection(setup, tmp_path):
    """A loaded machine: the engine drops the window, and then answers a new
    connection's first message only after seconds. The window attaches again
    all the same, and goes on answering meanwhile."""
    start_engine, _home, socket_path, admin, _port = setup
    start_engine()
    relayed = str(tmp_path / "relay.sock")
    relay = Relay(relayed, socket_path)
    window = Window(admin, relayed)
    try:
        assert window.ask("link", "link: ") == "link: attached"
        relay.first_answer_delay = 2.5
        relay.drop()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        window.ask("ping", "pong", timeout=1.0)
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached", window.seen[-10:]
        assert "bob" in window.ask("tree", "tree:")
    finally:
        window.close()
        relay.close()


def test_a_first_reading_the_engine_tells_too_late_is_told_and_read_again(setup, tmp_path):
    """A large site takes the engine longer to tell than the window waits
    for its configuration: the window says in words that the users and
    groups were not read (no tree shown empty without a word), and reads
    them again once the engine answers."""
    start_engine, _home, socket_path, admin, _port = setup
    start_engine()
    relayed = str(tmp_path / "relay.sock")
    relay = Relay(relayed, socket_path)
    relay.setting_delay = 4.0
    window = Window(admin, relayed, env={"ZORA_READING_BOUND_MS": "1500"})
    try:
        told = "The users and groups were not read: the engine did not tell them (serverSetting)."
        # In the log (the status bar says it too, until the engine's
        # silence is told there).
        assert wait_until(lambda: window.ask("log-has " + told, "log-has:") == "log-has: 1", 15), window.seen[-5:]
        assert "bob" not in window.ask("tree", "tree:")
        # Read again a while after, once the engine answers.
        assert wait_until(lambda: "bob" in window.ask("tree", "tree:"), 40), window.seen[-5:]
        assert told not in window.ask("status", "status: ")
    finally:
        window.close()
        relay.close()


def test_a_window_dropped_while_an_action_waits_for_a_silent_engine_attaches_again(setup, tmp_path):
    """The engine is silent, the user's action waits for it, and then the
    link ends: the window says so and attaches again once the engine
    answers, whatever was waiting when the end came."""
    start_engine, _home, socket_path, admin, _port = setup
    engine = start_engine()
    relayed = str(tmp_path / "relay.sock")
    relay = Relay(relayed, socket_path)
    window = Window(admin, relayed)
    try:
        assert window.ask("link", "link: ") == "link: attached"
        engine.signal(signal.SIGSTOP)
        assert window.ask("wait-link silent", "link: ") == "link: silent"
        # The action asks the silent engine; the link ends while it waits.
        window.process.stdin.write(b"edit-user bob\n")
        window.process.stdin.flush()
        time.sleep(1)
        relay.drop()
        assert window.read_until("edited: ", WAIT), window.seen[-10:]
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        engine.signal(signal.SIGCONT)
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached", window.seen[-10:]
        assert "bob" in window.ask("tree", "tree:")
    finally:
        if engine.running():
            engine.signal(signal.SIGCONT)
        window.close()
        relay.close()


def seconds_of(span):
    hours, minutes, seconds = (int(part) for part in span.split(":"))
    return hours * 3600 + minutes * 60 + seconds


def test_the_time_on_is_the_new_engines_after_a_restart_under_the_window(setup):
    start_engine, _home, socket_path, admin, _port = setup
    engine = start_engine()
    first_start = time.monotonic()
    window = Window(admin, socket_path)
    try:
        assert window.ask("link", "link: ") == "link: attached"
        time.sleep(6)
        engine.process.kill()
        engine.process.wait()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        start_engine()
        restarted = time.monotonic()
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached"

        def shown(prefix):
            window.ask("status", "status: ")
            return window.read_until(prefix, WAIT)[len(prefix):]
        # Once the new engine's figures are in, the time on counts from its
        # start, not from the first engine's.
        assert wait_until(lambda: shown("server: ") == "Running", timeout=WAIT)
        time.sleep(2)
        time_on = seconds_of(shown("timeon: "))
        assert 0 < time_on <= time.monotonic() - restarted + 1, (time_on, time.monotonic() - first_start)
    finally:
        window.close()


def test_start_pressed_after_the_engine_died_names_the_command_that_starts_it(setup, tmp_path):
    """As the start-up box does: the engine of a service registration is
    not started by the window, so Start says it could not be reached, the
    command that starts it, then why."""
    start_engine, home, socket_path, admin, _port = setup
    engine = start_engine()
    registration = tmp_path / "registration.json"
    registration.write_text(json.dumps({"AppID": "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}",
                                        "Program": os.environ["ZORADSVC"], "Home": str(home),
                                        "Socket": socket_path, "LocalService": "Ostrel FTP Server Service"}))
    window = Window(admin, registration, env={"ZORAD_REGISTRATION": str(registration),
                                              "ZORAD_AUTOMATION_SOCKET": None})
    try:
        engine.process.kill()
        engine.process.wait()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        window.ask("start", "started")
        # The command on lines of its own (each line break shows as a blank).
        if os.path.isdir("/run/systemd/system"):
            command = "systemctl start ostrel-ftp-server.service"
        else:
            command = (f"setsid -f {os.environ['ZORADSVC']} \\       --home {home} \\       </dev/null >/dev/null "
                       "2>&1 It runs on after the terminal closes and says nothing there: ftpd.log in its home folder "
                       "says why when it does not start.")
        assert window.boxes() == [f"The FTP engine could not be reached. Start the engine, as root, with:     {command}  "
                                  f"cannot connect to {socket_path}: Connection refused"], window.boxes()
    finally:
        window.close()


def test_start_with_the_engine_gone_starts_it_while_the_window_answers(setup, tmp_path):
    """Start pressed with the engine gone starts the engine program: one
    slow to come up (a loaded machine) held the window for as long."""
    start_engine, home, socket_path, admin, port = setup
    engine = start_engine()
    pid_file = tmp_path / "engine.pid"
    slow = tmp_path / "slow-zoradsvc"
    slow.write_text(f"#!/bin/sh\necho $$ > {pid_file}\nsleep 3\nexec {os.environ['ZORADSVC']} \"$@\"\n")
    slow.chmod(0o755)
    registration = tmp_path / "registration.json"
    registration.write_text(json.dumps({"AppID": "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}", "Program": str(slow),
                                        "Home": str(home), "Socket": socket_path}))
    window = Window(admin, registration, env={"ZORAD_REGISTRATION": str(registration),
                                              "ZORAD_AUTOMATION_SOCKET": None})
    try:
        engine.process.kill()
        engine.process.wait()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        window.ask("start", "pressed")
        assert wait_until(pid_file.exists, timeout=WAIT)
        # The engine program has not come up yet: the window answers.
        window.ask("ping", "pong", timeout=1.0)
        assert window.ask("actions", "actions: ").startswith("actions: start 0"), "a second start is not begun"
        assert window.read_until("started", 60), window.seen[-10:]
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached"
        def server_state():
            window.ask("status", "status: ")
            return window.read_until("server: ", WAIT)
        assert wait_until(lambda: server_state() == "server: Running", timeout=WAIT), window.seen[-10:]
        assert download(port) == b"hello\n" * 100
        assert window.boxes() == []
    finally:
        window.close()
        if pid_file.exists():
            try:
                os.kill(int(pid_file.read_text()), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass


def test_an_ordinary_exit_is_no_client_dropped_in_ftpd_log(setup):
    """The program says goodbye: the engine's last answer to it was written
    to a socket already closed, and ftpd.log called most exits a fault."""
    start_engine, home, socket_path, admin, _port = setup
    engine = start_engine()
    for _ in range(6):
        window = Window(admin, socket_path)
        assert window.ask("link", "link: ") == "link: attached"
        window.close()
        assert window.process.returncode == 0
    engine.stop()
    log = (home / "ftpd.log").read_text(errors="replace")
    assert "automation client dropped" not in log, log


def test_the_tool_bar_follows_the_server_the_connections_and_the_link(setup):
    start_engine, _home, socket_path, admin, port = setup
    engine = start_engine()
    window = Window(admin, socket_path)
    try:
        def shown(expected):
            return wait_until(lambda: window.ask("actions", "actions: ") == f"actions: {expected}", timeout=WAIT)

        assert shown("start 0 stop 1 kill 0")
        # A connection selected in the live list can be killed; once it has
        # gone, it cannot.
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", port, timeout=10)
            client.login("bob", "bobpw")
            assert wait_until(lambda: window.ask("conns", "conns: ") == "conns: 1", timeout=WAIT)
            assert window.ask("select-conn", "selected: ") == "selected: 1"
            assert shown("start 0 stop 1 kill 1")
        assert shown("start 0 stop 1 kill 0")
        # Another administrator stops and starts the server: the window's
        # tool bar follows the server's own events.
        other = attached(socket_path)
        assert other.call("StopServer", "0").result
        assert shown("start 1 stop 0 kill 0")
        assert other.call("StartServer").result
        assert shown("start 0 stop 1 kill 0")
        other.close()
        # Gone, Start starts the engine again.
        engine.process.kill()
        engine.process.wait()
        assert shown("start 1 stop 0 kill 0")
    finally:
        window.close()


def test_systemctl_from_the_options_never_holds_the_window_and_its_answer_is_told(setup, tmp_path):
    start_engine, _home, socket_path, admin, _port = setup
    start_engine()
    folder = tmp_path / "bin"
    folder.mkdir()
    began = tmp_path / "systemctl.began"
    script = folder / "systemctl"
    # Slow, then refusing at length: the window must answer meanwhile and
    # tell the refusal when it comes.
    tail = " and by a unit file that does not exist" * 8
    script.write_text(f"#!/bin/sh\ntouch {began}\nsleep 3\n"
                      "[ \"$1\" = is-enabled ] && { echo disabled; exit 1; }\n"
                      f"echo 'Failed to enable unit: refused by the test{tail}' >&2\nexit 1\n")
    script.chmod(0o755)
    window = Window(admin, socket_path, env={"PATH": f"{folder}:{os.environ['PATH']}"})
    try:
        window.ask("options-system", "options: opening")
        assert wait_until(began.exists, timeout=WAIT)
        # systemctl runs: the window answers at once, its action long done.
        window.ask("ping", "pong", timeout=1.0)
        assert "options: done" in window.seen, window.seen[-5:]
        told = window.read_until("box: ", 60)
        assert told and f"could not be set to start with the system: Failed to enable unit: refused by the test{tail}" \
            in told, window.seen[-5:]
        status = window.ask("status", "status: ")
        assert "could not be set to start with the system" in status, status
        # The text never widens the window: the bar shows what fits, and
        # says that more follows.
        hint = window.ask("hint", "hint: ")
        assert hint.startswith("hint: 1 The engine's service") and hint.endswith("\u2026"), hint
    finally:
        window.close()


# ---------------------------------------------------------------- edits and a slow engine

def group_of(home, name):
    """The group zorad.xml puts the user |name| in ("-" for none): the
    first user element of a group is the group's own settings."""
    text = (home / "zorad.xml").read_text()
    at = text.index(f'<user name="{name}">')
    group_start = text.rfind("<group", 0, at)
    if group_start < 0 or text.rfind("</group>", 0, at) > group_start:
        return "-"
    first = text.index('<user name="', group_start) + len('<user name="')
    return text[first:text.index('"', first)]


def stalled(engine, seconds):
    """Stops |engine| now and lets it go on after |seconds|."""
    engine.signal(signal.SIGSTOP)
    timer = threading.Timer(seconds, lambda: engine.signal(signal.SIGCONT))
    timer.start()
    return timer


def accounts_window(tmp_path, env=None):
    """An engine with the user bob and the empty group staff, and the window
    attached to it (with the variables |env|)."""
    port = free_port()
    ftp = tmp_path / "ftp"
    ftp.mkdir()
    home = make_home(tmp_path / "engine", port, users=[user_xml("bob", ftp, "{clear}bobpw")])
    config = home / "zorad.xml"
    config.write_text(config.read_text().replace(
        "</nogroup>", "</nogroup>\n<group>\n" + user_xml("staff", "/nonexistent") + "</group>\n"))
    engine = Engine(home, port).start()
    admin = tmp_path / "admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    window = Window(admin, engine.automation_socket, env=env)
    yield engine, home, window
    window.close()
    if engine.running():
        engine.signal(signal.SIGCONT)
    engine.stop()


@pytest.fixture
def accounts(tmp_path):
    yield from accounts_window(tmp_path)


@pytest.fixture
def accounts_with_boxes(tmp_path):
    """As accounts, the window's boxes shown as the program shows them."""
    yield from accounts_window(tmp_path, env={"ZORA_REAL_BOXES": "1"})


# The bound of a change. A loaded machine may add seconds to what a test
# sees of it, so the tests tell one bound from the two a change used to
# wait (a refresh's late answers, then its own call): a change is over
# within ONE_BOUND_AT_MOST, and a click made while it waits is answered
# within CLICK_BOUND, long before the wait would have let it through.
CHANGE_BOUND = 8.0
ONE_BOUND_AT_MOST = 2 * CHANGE_BOUND - 2
CLICK_BOUND = 4.0


def clicked_while_waiting(window):
    """A click on the window's other tab is handled while a change waits."""
    began = time.monotonic()
    window.ask("click-tab", "clicking: ", timeout=CLICK_BOUND)
    assert window.read_until("tab: ", CLICK_BOUND - (time.monotonic() - began)), window.seen[-5:]
    return time.monotonic() - began


def test_edits_while_the_engine_is_stopped_a_moment_are_saved_and_shown(accounts):
    engine, home, window = accounts
    # A rename in the tree, as the view commits an edited label.
    with_timer = stalled(engine, 1.5)
    assert window.ask("rename-user bob robert", "renamed: ") == "renamed: robert"
    with_timer.join()
    assert '<user name="robert">' in (home / "zorad.xml").read_text()

    # A drop of the user on a group's node.
    with_timer = stalled(engine, 1.5)
    assert window.ask("move-user robert staff", "moved: ") == "moved: 1"
    with_timer.join()
    assert group_of(home, "robert") == "staff"
    assert window.ask("user-conf robert", "conf: ") == "conf: staff 0"

    # A sheet, opened and saved from the tree.
    with_timer = stalled(engine, 1.5)
    window.ask("user-limit robert 7", "edited: ")
    with_timer.join()
    assert user_limit(home, "robert") == "7"
    assert window.ask("user-conf robert", "conf: ") == "conf: staff 7"
    assert window.boxes() == []


def test_a_change_the_engine_answers_late_is_not_called_lost(accounts):
    engine, home, window = accounts
    window.ask("open-user bob", "sheet: open")
    # Stopped for longer than an action waits, as OK is pressed. Whatever
    # the window said, it was the truth: "saved" only for what the engine
    # holds, "not saved" only for what it does not, and a change whose
    # answer was late is told once the engine answers.
    with_timer = stalled(engine, 11)
    window.ask("sheet-ok 9", "edited: ", timeout=60)
    with_timer.join()
    if any("has not answered the change (SetUserConfig)" in box for box in window.boxes()):
        assert window.read_until("box: The change was", 30), window.seen[-10:]
    told_saved = any("The change was saved (SetUserConfig)" in box for box in window.boxes())
    told_unsaved = any("not saved (SetUserConfig)" in box for box in window.boxes())
    assert not (told_saved and told_unsaved), window.boxes()
    expected = "9" if user_limit(home, "bob") == "9" else "0"
    assert user_limit(home, "bob") == expected
    assert told_unsaved == (expected == "0"), window.boxes()
    assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == f"conf: - {expected}", timeout=WAIT)


def test_an_engine_frozen_before_ok_is_told_silent_after_a_second_not_after_the_changes_bound(accounts):
    engine, _home, window = accounts
    window.ask("open-user bob", "sheet: open")
    engine.signal(signal.SIGSTOP)
    try:
        began = time.monotonic()
        window.ask("sheet-ok 9", "pressed")
        # The change may wait CHANGE_BOUND for its answer; the status bar
        # was silent all that while.
        assert wait_until(lambda: "The engine does not answer." in window.ask("status", "status: "),
                          timeout=CHANGE_BOUND), window.seen[-5:]
        assert time.monotonic() - began < CHANGE_BOUND - 2, "told only once the change was given up"
    finally:
        engine.signal(signal.SIGCONT)
    assert window.read_until("edited: ", WAIT)
    assert wait_until(lambda: "The engine answers again." in window.ask("status", "status: "), timeout=WAIT)


def test_a_change_to_a_silent_engine_holds_neither_the_window_nor_longer_than_one_bound(accounts):
    engine, home, window = accounts
    window.ask("open-user bob", "sheet: open")
    # Silent before OK: a refresh is given up first, and the change waits
    # for its late answer and its own within one bound.
    engine.signal(signal.SIGSTOP)
    assert window.ask("wait-link silent", "link: ") == "link: silent"
    pressed = time.monotonic()
    window.ask("sheet-ok 9", "pressed")
    time.sleep(2)  # well inside the change's wait: the engine is stopped
    clicked_while_waiting(window)
    told = window.read_until("box: ", ONE_BOUND_AT_MOST + 5)
    waited = time.monotonic() - pressed
    assert told and "The change was not saved (SetUserConfig)" in told, window.seen[-5:]
    assert waited <= ONE_BOUND_AT_MOST, waited
    assert window.read_until("edited: bob", WAIT)
    engine.signal(signal.SIGCONT)
    assert window.ask("wait-link attached", "link: ") == "link: attached"
    assert "<maxconnections>9</maxconnections>" not in (home / "zorad.xml").read_text()
    assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == "conf: - 0", timeout=WAIT)


def test_a_late_answer_replaces_the_word_that_it_had_not_come(accounts_with_boxes):
    engine, home, window = accounts_with_boxes
    window.ask("open-user bob", "sheet: open")
    # No refresh meanwhile: one given up between the engine's stop and OK
    # would leave the change unsent, and truly "not saved".
    assert window.ask("refresh off", "refresh: ") == "refresh: off"
    assert window.ask("wait-link attached", "link: ") == "link: attached"
    # Stopped, as OK is pressed, for far longer than a change waits, so that
    # even a loaded machine gives the change up before the answer comes (the
    # bound itself is the test above's).
    with_timer = stalled(engine, 3 * CHANGE_BOUND)
    window.ask("sheet-ok 9", "pressed")
    time.sleep(2)
    clicked_while_waiting(window)
    first = window.read_until("box: ", 3 * CHANGE_BOUND)
    assert first and "has not answered the change (SetUserConfig) yet" in first, window.seen[-5:]
    assert window.ask("open-boxes", "boxes: ") == "boxes: 1"
    with_timer.join()
    assert window.ask("refresh on", "refresh: ") == "refresh: on"
    # The late answer comes as soon as the engine goes on: on a busy machine
    # before the refresh is on, its box read while that was asked.
    told = [box for box in window.boxes() if box.startswith("The change was")]
    second = told[-1] if told else window.read_until("box: The change was", 30)
    assert second and "The change was saved (SetUserConfig)" in second, window.seen[-5:]
    # The newer word stands alone: the older box has gone.
    assert window.ask("open-boxes", "boxes: ") == "boxes: 1"
    assert window.read_until("open: The change was saved (SetUserConfig)", WAIT), window.seen[-5:]
    assert window.ask("dismiss-box", "dismissed: ") == "dismissed: 1"
    assert window.read_until("edited: bob", WAIT), window.seen[-5:]
    assert window.ask("open-boxes", "boxes: ") == "boxes: 0"
    assert user_limit(home, "bob") == "9"
    assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == "conf: - 9", timeout=WAIT)


def test_a_change_made_while_a_refresh_waits_on_a_silent_engine_is_told_within_one_bound(accounts):
    """OK pressed in a sheet while the once-a-second refresh waits for an
    engine that has just fallen silent: the change's word comes within one
    bound every time, the status bar says the engine is silent meanwhile,
    and what the window said is the truth once the engine answers."""
    engine, home, window = accounts
    for limit in ("9", "8", "7"):
        told_before = len(window.boxes())
        window.ask("open-user bob", "sheet: open")
        engine.signal(signal.SIGSTOP)
        stopped = time.monotonic()
        window.ask("wait-owing", "owing")
        pressed = time.monotonic()
        window.ask(f"sheet-ok {limit}", "pressed")
        assert wait_until(lambda: "The engine does not answer." in window.ask("status", "status: "), timeout=WAIT)
        silence_told = time.monotonic() - stopped
        told = window.read_until("box: ", ONE_BOUND_AT_MOST + 5)
        waited = time.monotonic() - pressed
        assert told and ("has not answered the change (SetUserConfig) yet" in told or
                         "The change was not saved (SetUserConfig)" in told), window.seen[-5:]
        assert waited <= ONE_BOUND_AT_MOST, waited
        # A second and a refresh's bound after the refresh went out, which
        # is at most a refresh period after the engine stopped.
        assert silence_told <= ONE_BOUND_AT_MOST, silence_told
        assert window.read_until("edited: bob", WAIT)
        engine.signal(signal.SIGCONT)
        assert window.ask("wait-link attached", "link: ") == "link: attached"
        if "has not answered" in told:
            def settled():
                return [box for box in window.boxes()[told_before:] if box.startswith("The change was")]
            assert wait_until(lambda: settled() or window.ask("ping", "pong") and settled(), timeout=30), \
                window.seen[-5:]
            assert "The change was saved (SetUserConfig)" in settled()[0], settled()
            assert user_limit(home, "bob") == limit
        else:
            assert user_limit(home, "bob") != limit
        assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == f"conf: - {user_limit(home, 'bob')}",
                          timeout=WAIT)


def test_ok_pressed_after_the_window_attached_to_a_new_engine_saves_there(accounts):
    engine, home, window = accounts
    window.ask("open-user bob", "sheet: open")
    engine.process.kill()
    engine.process.wait()
    assert window.ask("wait-link gone", "link: ") == "link: gone"
    engine.start()
    # Attached again while the sheet is open: the sheet's user is not taken
    # away from under it.
    assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached"
    window.ask("sheet-ok 5", "edited: ")
    assert user_limit(home, "bob") == "5"
    assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == "conf: - 5", timeout=WAIT)
    assert window.boxes() == []


def test_edits_while_the_engine_is_gone_are_refused_with_a_word(accounts):
    engine, home, window = accounts
    before = (home / "zorad.xml").read_bytes()
    engine.process.kill()
    engine.process.wait()
    assert window.ask("wait-link gone", "link: ") == "link: gone"
    assert window.ask("rename-user bob robert", "renamed: ") == "renamed: bob"
    assert window.ask("move-user bob staff", "moved: ") == "moved: 0"
    assert window.ask("user-conf bob", "conf: ") == "conf: - 0"
    boxes = window.boxes()
    assert len(boxes) == 2 and all("engine is gone or does not answer" in box for box in boxes), boxes
    assert (home / "zorad.xml").read_bytes() == before


# A rename and a move in the tree the engine refuses: another administrator
# made the name taken, or took the group away, since the window read the
# tree. The refusal was told by no word, and the tree kept what it showed.
TREE_REFUSALS = [
    ("rename-user bob robert", "renamed: ", "AddUser", ("robert", "", user_xml("robert", "/nonexistent")),
     "ChangeUserName", " anonymous bob robert staff"),
    ("move-user bob staff", "moved: ", "DeleteGroup", ("staff",), "ChangeUserGroup", " anonymous bob"),
]


@pytest.mark.parametrize("edit,prefix,other_member,other_args,member,tree", TREE_REFUSALS)
def test_a_tree_edit_the_engine_refuses_is_told_and_the_tree_read_again(accounts, edit, prefix, other_member,
                                                                        other_args, member, tree):
    engine, home, window = accounts
    other = attached(engine.automation_socket)
    try:
        assert other.call(other_member, *other_args).result is True
    finally:
        other.close()
    before = (home / "zorad.xml").read_bytes()
    window.ask(edit, prefix)
    assert window.boxes() == [f"The change was not saved ({member}): the engine refused it."], window.seen[-10:]
    # What the window shows afterwards is what the engine holds.
    assert wait_until(lambda: window.ask("tree", "tree:") == "tree:" + tree, timeout=WAIT), window.seen[-5:]
    assert (home / "zorad.xml").read_bytes() == before


def mouse_drag(display, window, source, target):
    """Drags the tree node |source| onto |target| with the display's own
    mouse, as a user does."""
    start = window.ask(f"node-pos {source}", "pos: ").split()[1:]
    end = window.ask(f"node-pos {target}", "pos: ").split()[1:]
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", *start, "mousedown", "1"], env=env, check=True)
    for step in range(1, 11):
        point = [str(int(a) + (int(b) - int(a)) * step // 10) for a, b in zip(start, end)]
        subprocess.run(["xdotool", "mousemove", *point], env=env, check=True)
        time.sleep(0.05)
    subprocess.run(["xdotool", "mouseup", "1"], env=env, check=True)


def test_a_user_dragged_onto_a_group_moves_there_or_is_told_why_not(tmp_path, display):
    port = free_port()
    ftp = tmp_path / "ftp"
    ftp.mkdir()
    home = make_home(tmp_path / "engine", port, users=[user_xml("bob", ftp, "{clear}bobpw")])
    config = home / "zorad.xml"
    config.write_text(config.read_text().replace(
        "</nogroup>", "</nogroup>\n<group>\n" + user_xml("staff", "/nonexistent") + "</group>\n"))
    engine = Engine(home, port).start()
    admin = tmp_path / "admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    window = Window(admin, engine.automation_socket,
                    env={**on_x_display(display), "ZORA_REAL_BOXES": "1"})
    try:
        mouse_drag(display, window, "bob", "staff")
        assert wait_until(lambda: group_of(home, "bob") == "staff", timeout=WAIT)
        assert wait_until(lambda: window.ask("user-conf bob", "conf: ") == "conf: staff 0", timeout=WAIT)

        engine.process.kill()
        engine.process.wait()
        assert window.ask("wait-link gone", "link: ") == "link: gone"
        before = config.read_bytes()
        mouse_drag(display, window, "bob", "-")
        assert wait_until(lambda: window.ask("open-boxes", "boxes: ") == "boxes: 1", timeout=WAIT), window.seen[-5:]
        boxes = window.boxes()
        assert len(boxes) == 1 and "engine is gone or does not answer" in boxes[0], boxes
        assert window.ask("dismiss-box", "dismissed: ") == "dismissed: 1"
        assert wait_until(lambda: window.ask("open-boxes", "boxes: ") == "boxes: 0", timeout=WAIT)
        assert window.ask("user-conf bob", "conf: ") == "conf: staff 0"
        assert config.read_bytes() == before
    finally:
        window.close()
        if engine.running():
            engine.kill()


# ---------------------------------------------------------------- local server

def local_server_pid(home):
    """The process id of the engine running --local-server on |home|."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            words = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if b"--local-server" in words and str(home).encode() in words:
            return int(entry.name)
    return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    return state != "Z"


class Crowd:
    """|count| FTP clients working side by side: each logs in, changes
    directory over and over, many commands sent at once (every change is an
    event for the window), and connects anew now and then. A refused
    connection or a session cut short is counted. Once calmed, each sends
    one change a second, a pace a window keeps up with on a small machine."""

    BATCH = 50

    def __init__(self, port, count):
        self.port = port
        self.stop = threading.Event()
        self.calm = threading.Event()
        self.lock = threading.Lock()
        self.refused = 0
        self.cut = []
        self.sessions = 0
        self.threads = [threading.Thread(target=self.work, daemon=True) for _ in range(count)]
        for thread in self.threads:
            thread.start()

    def work(self):
        while not self.stop.is_set():
            try:
                client = RawFtp(self.port, timeout=120)
            except OSError:
                with self.lock:
                    self.refused += 1
                time.sleep(0.1)
                continue
            try:
                assert client.reply().startswith("220")
                assert client.command("USER bob").startswith("331")
                assert client.command("PASS bobpw").startswith("230")
                with self.lock:
                    self.sessions += 1
                for _ in range(20):
                    if self.stop.is_set():
                        break
                    batch = 1 if self.calm.is_set() else self.BATCH
                    client.send("CWD /\r\n" * batch)
                    for _ in range(batch):
                        assert client.reply().startswith("250")
                    if self.calm.is_set():
                        self.stop.wait(1)
                client.command("QUIT")
            except (OSError, EOFError, AssertionError) as error:
                with self.lock:
                    self.cut.append(repr(error))
            finally:
                client.close()

    def end(self):
        self.stop.set()
        for thread in self.threads:
            thread.join(150)


def test_a_stopped_window_does_not_take_its_local_server_and_the_ftp_service_down(tmp_path):
    port = free_port()
    ftp = tmp_path / "ftp"
    ftp.mkdir()
    home = make_home(tmp_path / "engine", port, users=[user_xml("bob", ftp, "{clear}bobpw")],
                     server_conf={"maxconnections": "1000", "maxconns_perip": "1000"})
    folder = tempfile.mkdtemp(prefix="zl-")
    os.chmod(folder, 0o755)
    registration = tmp_path / "registration.json"
    registration.write_text(json.dumps({"AppID": "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}",
                                        "Program": os.environ["ZORADSVC"], "Home": str(home),
                                        "Socket": os.path.join(folder, "run", "zorad.sock")}))
    admin = tmp_path / "admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    window = Window(admin, registration,
                    env={"ZORAD_REGISTRATION": str(registration), "ZORAD_AUTOMATION_SOCKET": None})
    engine = local_server_pid(home)
    crowd = None
    try:
        assert engine is not None and window.ask("link", "link: ") == "link: attached"
        crowd = Crowd(port, 200)
        assert wait_until(lambda: crowd.sessions >= 200, timeout=120), crowd.sessions

        # The window stalls for longer than its queue of events holds: the
        # engine drops it, and serves on well past its idle end.
        window.process.send_signal(signal.SIGSTOP)
        log = home / "ftpd.log"
        assert wait_until(lambda: "automation client dropped" in log.read_text(errors="replace"), timeout=240), \
            (crowd.sessions, log.read_text(errors="replace")[-2000:])
        time.sleep(10)
        assert alive(engine)
        assert crowd.refused == 0 and crowd.cut == [], (crowd.refused, crowd.cut[:5])

        # Back, it attaches again by itself at once and rebuilds.
        crowd.calm.set()
        window.process.send_signal(signal.SIGCONT)
        assert window.ask("wait-link attached", "link: ", timeout=60) == "link: attached"
        # The window goes on answering while it attaches: it is told once done.
        assert wait_until(lambda: "Attached to the engine again." in window.ask("status", "status: "), timeout=60)
        assert wait_until(lambda: "bob" in window.ask("tree", "tree:"), timeout=60)
        assert wait_until(lambda: int(window.ask("conns", "conns: ").split()[1]) >= 150, timeout=120), \
            window.ask("conns", "conns: ")
        crowd.end()
        assert crowd.refused == 0 and crowd.cut == [], (crowd.refused, crowd.cut[:5])
        assert alive(engine)
    finally:
        if crowd:
            crowd.end()
        if window.process.poll() is None:
            window.process.send_signal(signal.SIGCONT)
        window.close()
        if engine and alive(engine):
            os.kill(engine, signal.SIGTERM)
            wait_until(lambda: not alive(engine), timeout=WAIT)
        shutil.rmtree(folder, ignore_errors=True)
