"""The administration program's window keeps its engine: a stopped engine
does not freeze it, a killed one is said to be gone and attached again when
a new one is back, edits made meanwhile are refused, and the download hits
are written on every way out.

zora_admin_driver's scenario "engine-link" runs the real main window
offscreen and answers commands on its standard input between its other
work; zoraserver ($ZORASERVER) is the program itself.
"""

import ftplib
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from admin_programs import driver, zoraserver
from ftp_raw import wait_until
from zora_engine import Engine, free_port, make_home, user_xml

SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"
WAIT = 20.0
# The time limit the window's calls had before: a stall longer than it.
OLD_CALL_LIMIT = 120


class Window:
    """The driven main window: one command in, its line(s) out."""

    def __init__(self, home, socket_path):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([driver(), "engine-link", str(home), str(socket_path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env)
        self.seen = []
        self.pending = b""
        assert self.read_until("ready", WAIT), self.seen

    def read_until(self, prefix, timeout):
        """Lines as they come (read unbuffered: select must see what is
        left), until one starts with |prefix|."""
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

        engine.signal(signal.SIGCONT)
        assert window.ask("wait-link attached", "link: ", timeout=70) == "link: attached"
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

        # An edit now is refused with a message, before any sheet opens.
        window.ask("edit-user bob", "edited: ")
        boxes = window.boxes()
        assert len(boxes) == 1 and "engine is gone or does not answer" in boxes[0], boxes

        # A new engine on the same home: the window finds it by itself.
        start_engine()
        assert window.ask("wait-link attached", "link: ", timeout=30) == "link: attached"
        assert "bob" in window.ask("tree", "tree:")
        status = window.ask("status", "status: ")
        assert "Attached to the engine again." in status, status
        assert download(port) == b"hello\n" * 100
        assert window.ask("wait-downloads 1", "downloads: ", timeout=30) == "downloads: 1"
        # Nothing was lost: the engine's document is as it was.
        assert (home / "zorad.xml").read_bytes() == config_before
        assert len(window.boxes()) == 1
    finally:
        window.close()
