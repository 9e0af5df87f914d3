"""Fixtures of the end-to-end tests.

    def test_something(engine_home, start_engine):
        home = engine_home(users=[user_xml("bob", "/srv", "{clear}pw")])
        engine = start_engine(home)         # listening on engine.port
        ...                                 # stopped with SIGTERM afterwards
"""

import os
import shutil
import tempfile

import pytest

import zora_engine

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
