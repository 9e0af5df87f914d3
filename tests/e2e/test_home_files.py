"""Every file the engine opens in its home folder, against what someone who
may write that folder (the engine run for a user's ./var, or as its own
account) could put there in its place: a symbolic link to a file of root's,
a FIFO, a file of another user. The engine never writes through the link
(nor reads root's file as its own), never waits on the FIFO, never takes the
other user's file as its own, and says which file it refused and why.

And zoradsvc --stop, which once signalled whatever process number the lock
file's text held, and waited for ever on a FIFO there."""

import ftplib
import os
import subprocess
import time
from pathlib import Path

import pytest

from ftp_raw import TIMEOUT
from zora_automation import attached
from zora_engine import Engine, engine_program, user_xml

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="needs root to plant files of another user")

NOBODY = 65534
VICTIM_TEXT = b"root's own file\n"
WAIT = 30

# What each plant is refused as.
REASONS = {
    "link": "a symbolic link, which is not followed here",
    "fifo": "not a regular file",
    "foreign": f"is owned by user {NOBODY}, not by root or the engine's user",
}

# Each file of the home, what the engine does when it refuses it, and how
# its refusal reads:
#   start    the engine does not start (status 1);
#   runs     the engine runs on without the file, and says so;
#   server   the engine runs, its (FTPS) server does not start;
#   login    the engine runs, logins cannot be checked (421).
# The refusal is told on the engine's standard error ("out") when ftpd.log
# itself cannot be had, else in ftpd.log.
HOME_FILES = [
    ("zoradsvc.lock", "start", "zoradsvc: cannot open {path}: {reason}"),
    ("ftpd.log", "start", "zoradsvc: cannot open {path}: {reason}"),
    ("zorad.xml", "start", "xml file {path} error: line 0 char 0, cannot open file: {reason}"),
    ("zoradstat.xml", "start", "xml file {path} error: line 0 char 0, cannot open file: {reason}"),
    ("zoradevent.xml", "runs", "xml file {path} error: line 0 char 0, cannot open file: {reason}"),
    ("zoradreply.xml", "runs", "xml file {path} error: line 0 char 0, cannot open file: {reason}"),
    ("zoradsvc.ids", "runs", "connection numbers: {path} not read ({reason}); they go on from the statistics"),
    ("zorad.xml.tmp-Ab12Cd", "runs", None),  # a save's temporary: never written through, never read
    ("cert.pem", "server", "certificate not read ({path}): {reason}"),
    ("cert.pass", "server", "{path}: {reason}"),
    ("auth", "login", "folder {home} may be written by others (mode 0777)"),
    ("auth.so", "login", "folder {home} may be written by others (mode 0777)"),
]


def plant(path, how, victim):
    if how == "link":
        os.symlink(victim, path)
    elif how == "fifo":
        os.mkfifo(path, 0o600)
    else:
        path.write_bytes(VICTIM_TEXT)
        os.chmod(path, 0o600)
        os.chown(path, NOBODY, NOBODY)


def reason_of(name, how, home):
    if name in ("cert.pem", "cert.pass") and how == "link":
        # The certificate may be a link root made (the package's); one in a
        # folder others may write is not followed.
        return (f"the symbolic link {home}/{name}, or a folder on the way to it, is owned or writable by a user "
                "other than root")
    return REASONS[how]


def told(engine, line, where):
    text = engine.output_path.read_text(errors="replace") if where == "out" else "\n".join(engine.error_log())
    return line in text


def wait_for(condition, engine):
    deadline = time.monotonic() + WAIT
    while not condition():
        assert engine.process.poll() is None or condition(), engine.diagnostics()
        assert time.monotonic() < deadline, engine.diagnostics()
        time.sleep(0.05)


@pytest.mark.parametrize("how", ["link", "fifo", "foreign"])
@pytest.mark.parametrize("name, outcome, refusal", HOME_FILES, ids=[row[0] for row in HOME_FILES])
def test_a_planted_home_file_is_refused_and_never_written_through(engine_home, tmp_path, port, name, outcome,
                                                                  refusal, how):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    server_conf = {"type": "explicit_ssl"} if outcome == "server" else None
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")], server_conf=server_conf)
    os.chmod(home, 0o777)  # a home others may write
    victim = tmp_path / "victim.txt"
    victim.write_bytes(VICTIM_TEXT)
    os.chmod(victim, 0o600)
    planted = home / name
    planted.unlink(missing_ok=True)
    plant(planted, how, victim)
    path = str(planted)
    line = refusal.format(path=path, home=home, reason=reason_of(name, how, home)) if refusal else None
    where = "out" if name in ("zoradsvc.lock", "ftpd.log") else "log"

    engine = Engine(home, port=port)
    try:
        if outcome == "start":
            assert engine.run() == 1
            assert told(engine, line, where), engine.diagnostics() if where == "log" else engine.output_path.read_text()
        elif outcome == "runs":
            engine.start()
            if line:
                assert told(engine, line, where), engine.diagnostics()
            # A save of each document meanwhile is made anew, never through
            # what stood there.
            client = attached(engine.automation_socket)
            assert client.put("serverConfig", client.get("serverConfig").result).hr == 0
            client.close()
        elif outcome == "server":
            engine.start(wait=False)
            wait_for(lambda: any("not started" in text and line in text for text in engine.error_log()), engine)
        else:
            engine.start()
            with ftplib.FTP() as ftp:
                ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
                # A refused authenticator is a failed one: the login
                # cannot be checked, and nothing is counted as a guess.
                with pytest.raises(ftplib.error_temp, match="^421 The login could not be checked"):
                    ftp.login("bob", "Secret1")
            wait_for(lambda: told(engine, line, where), engine)
    finally:
        engine.stop()
    assert victim.read_bytes() == VICTIM_TEXT
    assert os.stat(victim).st_mode & 0o7777 == 0o600
    if name == "zoradsvc.ids":
        # Replaced by the engine's own record.
        record = os.lstat(planted)
        assert record.st_uid == os.geteuid() and Path(planted).read_text().strip().isdigit()


def test_an_auth_program_link_in_the_engines_own_home_is_not_followed(engine_home, start_engine, tmp_path):
    """The operator's program is the home's own file: a link in its place,
    even to a program only root may change (/bin/true would accept every
    password), is not run."""
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")])
    os.chmod(home, 0o755)
    program = tmp_path / "programs" / "accept-all"
    program.parent.mkdir()
    os.chmod(program.parent, 0o755)
    program.write_text(f"#!/bin/sh\ntouch '{tmp_path}/ran'\nexit 0\n")
    program.chmod(0o755)
    os.symlink(program, home / "auth")
    engine = start_engine(home)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        with pytest.raises(ftplib.error_temp, match="^421 The login could not be checked"):
            ftp.login("bob", "any password")
    assert not (tmp_path / "ran").exists()
    wait_for(lambda: told(engine, f"file {home}/auth is a symbolic link, which is not followed here", "log"), engine)


# --- zoradsvc --stop ---------------------------------------------------------------------


def stop(home, timeout=WAIT):
    return subprocess.run([engine_program(), "--home", str(home), "--stop"], capture_output=True, text=True,
                          timeout=timeout)


def test_stop_signals_only_the_engine_the_kernel_names(engine_home, tmp_path):
    """A user who could write the home wrote a root process's number into
    zoradsvc.lock and held the lock: --stop ended that process ("the engine
    of H (process 4049) has stopped")."""
    home = engine_home()
    victim = subprocess.Popen(["sleep", "300"])
    lock = home / "zoradsvc.lock"
    lock.write_text(f"{victim.pid}\n")
    holder = subprocess.Popen(["flock", str(lock), "sleep", "300"])
    try:
        deadline = time.monotonic() + WAIT
        while not any(f" {holder.pid} " in line for line in Path("/proc/locks").read_text().splitlines()):
            assert time.monotonic() < deadline and holder.poll() is None
            time.sleep(0.02)
        done = stop(home)
        assert done.returncode == 1, done.stderr
        assert f"cannot stop the engine of {home} (process {holder.pid}): it runs flock" in done.stderr, done.stderr
        assert victim.poll() is None and holder.poll() is None
    finally:
        for process in (victim, holder):
            process.kill()
            process.wait()


@pytest.mark.parametrize("how, reason", [("fifo", "not a regular file"),
                                         ("link", "a symbolic link, which is not followed here")])
def test_stop_names_a_lock_that_is_no_file_and_returns_at_once(engine_home, tmp_path, how, reason):
    home = engine_home()
    victim = tmp_path / "victim.txt"
    victim.write_bytes(VICTIM_TEXT)
    plant(home / "zoradsvc.lock", how, victim)
    done = stop(home)
    assert (done.returncode, done.stderr) == (1, f"zoradsvc: cannot look at {home}/zoradsvc.lock: {reason}\n")
    assert victim.read_bytes() == VICTIM_TEXT


def test_stop_ends_an_engine_whose_lock_text_says_otherwise(engine_home, start_engine):
    """The number in the file is for people; --stop asks the kernel."""
    home = engine_home()
    engine = start_engine(home)
    victim = subprocess.Popen(["sleep", "300"])
    try:
        (home / "zoradsvc.lock").write_text(f"{victim.pid}\n")
        done = stop(home)
        assert done.returncode == 0, done.stderr
        assert f"the engine of {home} (process {engine.process.pid}) has stopped" in done.stderr
        assert engine.process.wait(WAIT) == 0
        assert victim.poll() is None
    finally:
        victim.kill()
        victim.wait()
