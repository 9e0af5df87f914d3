"""Fixtures of the end-to-end tests.

    def test_something(engine_home, start_engine):
        home = engine_home(users=[user_xml("bob", "/srv", "{clear}pw")])
        engine = start_engine(home)         # listening on engine.port
        ...                                 # stopped with SIGTERM afterwards
"""

import os
import shutil
import subprocess
import tempfile
import time
import uuid
from pathlib import Path

import pytest

import zora_engine
from xvfb import start_xvfb

# A refused login is answered a second after its PASS. Every engine the
# tests start, also through the administration program, answers at once
# instead; the tests of the delay set their own.
os.environ.setdefault("ZORAD_FAILED_LOGIN_DELAY_MS", "0")


@pytest.fixture
def port():
    return zora_engine.free_port()


@pytest.fixture
def engine_home(tmp_path, port):
    """Makes a home folder (see zora_engine.make_home) on the test's port;
    each call makes a fresh one."""
    count = [0]

    def make(**kwargs):
        count[0] += 1
        kwargs.setdefault("port", port)
        return zora_engine.make_home(tmp_path / f"home{count[0]}", **kwargs)

    return make


@pytest.fixture
def start_engine(port):
    """Starts engines (waiting until each listens) and stops every one with
    SIGTERM when the test ends; an engine that hangs is killed and fails the
    test."""
    engines = []

    def start(home, wait=True, **kwargs):
        kwargs.setdefault("port", port)
        engine = zora_engine.Engine(home, **kwargs)
        engines.append(engine)
        return engine.start(wait=wait)

    yield start
    failures = []
    for engine in engines:
        try:
            engine.stop()
        except AssertionError as error:
            failures.append(str(error))
    assert not failures, failures


@pytest.fixture
def socket_path():
    """An automation socket path of the test's own, for engines started with
    an explicit ZORAD_AUTOMATION_SOCKET (a short path: Unix socket paths are
    limited to 107 bytes)."""
    folder = tempfile.mkdtemp(prefix="zora-")
    os.chmod(folder, 0o755)
    yield os.path.join(folder, "run", "zorad.sock")
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def trusted_base():
    """A fresh folder whose way from "/" only root may change, so that what
    a test puts in it decides alone whether the engine follows a link (not
    /tmp, which everyone may write); removed afterwards."""
    for parent in ("/srv", "/var/lib", "/opt"):
        way = Path("/")
        trusted = not os.lstat(way).st_uid and not os.lstat(way).st_mode & 0o022
        for part in Path(parent).parts[1:]:
            way /= part
            info = os.lstat(way) if os.path.lexists(way) else None
            if info is None or info.st_uid != 0 or info.st_mode & 0o022 or not os.path.isdir(way):
                trusted = False
        if trusted:
            base = tempfile.mkdtemp(prefix="zora-e2e-links-", dir=parent)
            os.chmod(base, 0o755)
            yield Path(base)
            shutil.rmtree(base, ignore_errors=True)
            return
    pytest.skip("no folder whose way only root may change")


@pytest.fixture
def local_user():
    """A local user made for this test and removed afterwards: (uid, gid).
    Needs root."""
    if os.geteuid() != 0:
        pytest.skip("makes a local user: needs root")
    name = "zlk" + uuid.uuid4().hex[:8]
    for _ in range(50):  # the account tools give up while another holds /etc/passwd
        if subprocess.run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", name],
                          capture_output=True).returncode in (0, 9):
            break
    else:
        pytest.fail("useradd kept failing")
    entry = subprocess.run(["id", "-u", name], capture_output=True, text=True, check=True)
    group = subprocess.run(["id", "-g", name], capture_output=True, text=True, check=True)
    yield int(entry.stdout), int(group.stdout)
    for _ in range(50):
        if subprocess.run(["userdel", name], capture_output=True).returncode in (0, 6):
            break


def _virtual_display(tools, window_manager=False):
    """An Xvfb display of 1024 by 768 of its own, with openbox managing its
    windows when |window_manager|; skipped without the |tools| it needs."""
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        pytest.skip("needs " + " and ".join(missing))
    server, name = start_xvfb()
    manager = None
    try:
        if window_manager:
            manager = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=name),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        yield name
    finally:
        for process in (manager, server):
            if process is not None:
                process.terminate()
                try:
                    process.wait(60)
                except subprocess.TimeoutExpired:
                    process.kill()


@pytest.fixture
def display():
    """A display without a window manager, and xdotool to drive and watch it."""
    yield from _virtual_display(("Xvfb", "xdotool"))


@pytest.fixture
def window_manager():
    """A display with openbox managing its windows."""
    yield from _virtual_display(("Xvfb", "openbox"), window_manager=True)


SANITIZER_OPTIONS = ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")


@pytest.fixture(autouse=True)
def sanitizer_reports(tmp_path, monkeypatch):
    """Fails a test in which a sanitizer reported a fault in any program it
    ran: the engine, the administration program, a driver, or an engine the
    administration program started itself with its output on /dev/null.
    Each sanitizer writes its reports to a file of this test's own; without
    a sanitizer build nothing is ever written there."""
    folder = tmp_path / "sanitizer-reports"
    folder.mkdir()
    for name in SANITIZER_OPTIONS:
        options = os.environ.get(name, "")
        monkeypatch.setenv(name, (options + ":" if options else "") + f"log_path={folder}/report")
    yield
    reports = sorted(folder.iterdir())
    assert not reports, "a sanitizer reported a fault:\n" + "\n".join(
        f"{report.name}:\n{report.read_text(errors='replace')[:8000]}" for report in reports)
