"""A machine that runs short: a full disk, a session that meets no memory,
a process out of descriptors, a start in a small address space. What the
engine answers, counts and tells is what happened on disk, and a shortage
ends the one request it meets, with its true reason, never the engine."""

import ftplib
import io
import os
import resource
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from ftp_raw import TIMEOUT, RawFtp, ftp_served, wait_until
from zora_engine import Engine, user_xml

PASSWORD = "Secret1"
MIB = 1 << 20


def _sanitized():
    """Whether the programs under test were built with a sanitizer, whose
    shadow memory needs far more address space than any limit here."""
    cache = Path(os.environ.get("ZORA_BUILD_DIR", "")) / "CMakeCache.txt"
    if not cache.exists():
        return False
    return any(line.startswith("ZORA_SANITIZE:") and line.split("=", 1)[1].strip()
               for line in cache.read_text().splitlines())


SANITIZED = _sanitized()


def login(port, user="bob", encoding="utf-8"):
    ftp = ftplib.FTP(encoding=encoding)
    ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
    ftp.login(user, PASSWORD)
    ftp.voidcmd("TYPE I")
    return ftp


def upload(ftp, command, data, reset_once=None):
    """Sends |data| for |command| (STOR, APPE) and returns the transfer's
    reply, whatever its code (or the refusal that came instead of "150");
    with |reset_once| the data connection is reset, instead of closed, once
    that condition holds."""
    try:
        conn = ftp.transfercmd(command)
    except ftplib.Error as refusal:
        return str(refusal)
    try:
        conn.sendall(data)
    except OSError:
        pass  # the engine stopped reading and closed the data connection
    if reset_once is not None:
        assert wait_until(reset_once)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()
    try:
        return ftp.getresp()
    except ftplib.Error as refused:
        return str(refused)


def activity_log(engine):
    path = engine.home / "server.log"
    return path.read_bytes() if path.exists() else b""


@pytest.fixture
def small_disk(tmp_path):
    """A file system of 2 MiB of its own (a tmpfs); needs root."""
    if os.geteuid() != 0:
        pytest.skip("mounts a small file system: needs root")
    disk = tmp_path / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs", str(disk)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a tmpfs here")
    yield disk
    subprocess.run(["umount", "-l", str(disk)], capture_output=True)


def test_a_full_disk_answers_452_and_a_failed_upload_takes_back_only_what_it_wrote(
        engine_home, start_engine, small_disk):
    original = os.urandom(1_000_000)
    (small_disk / "app.log").write_bytes(original)
    account = user_xml("bob", small_disk, "{clear}" + PASSWORD, rights="RWDALMI",
                       extra="<delpartialfile>1</delpartialfile>\n")
    engine = start_engine(engine_home(users=[account]))
    ftp = login(engine.port, encoding="latin-1")

    # A new file that fills the disk is removed; its name, which is no
    # UTF-8, reaches neither log as it came.
    name = "new\x9b.bin"
    assert upload(ftp, f"STOR {name}", os.urandom(3 * MIB)) == "452 No space left on device."
    assert sorted(os.listdir(small_disk)) == ["app.log"]
    # An append that fills it: the log is as it was, byte for byte.
    assert upload(ftp, "APPE app.log", os.urandom(3 * MIB)) == "452 No space left on device."
    assert (small_disk / "app.log").read_bytes() == original
    # A resumed upload that fills it: what it wrote past the file goes,
    # what it wrote over the file's end (the same bytes, as a resume sends
    # them) stays.
    ftp.sendcmd("REST 500000")
    assert upload(ftp, "STOR app.log", original[500000:] + os.urandom(3 * MIB)) == "452 No space left on device."
    assert (small_disk / "app.log").read_bytes() == original
    # A client that resets an append, with room to spare, once its bytes
    # are in the file: the same.
    log = small_disk / "app.log"
    log.write_bytes(original[:100000])
    assert upload(ftp, "APPE app.log", os.urandom(200000),
                  reset_once=lambda: log.stat().st_size == 300000).startswith("426 ")
    assert (small_disk / "app.log").read_bytes() == original[:100000]
    assert ftp.sendcmd("NOOP").startswith("200 ")
    ftp.close()

    assert wait_until(lambda: b"452 No space left on device." in activity_log(engine))
    errors = (engine.home / "ftpd.log").read_bytes()
    assert b"disk full: upload of " in errors and b"new\\x9B.bin stopped: No space left on device" in errors, errors
    assert b"\x9b" not in errors and b"\x9b" not in activity_log(engine)
    assert b"STOR new\\x9B.bin" in activity_log(engine)


# A client that leaves (QUIT) in the middle of an upload: the upload is
# taken back, and so is its room in the quota, although the session has
# ended by the time the data connection has closed the file.
def test_an_upload_left_with_quit_gives_its_quota_back(engine_home, start_engine, tmp_path):
    folder = tmp_path / "bob"
    folder.mkdir()
    account = user_xml("bob", folder, "{clear}" + PASSWORD, rights="RWDALMI",
                       extra="<delpartialfile>1</delpartialfile>\n"
                             "<diskquota><enable>1</enable><maxquota>3000000</maxquota></diskquota>\n")
    engine = start_engine(engine_home(users=[account]))
    left = folder / "left.bin"
    for _ in range(3):
        ftp = login(engine.port)
        conn = ftp.transfercmd("STOR left.bin")
        conn.sendall(os.urandom(2_000_000))
        assert wait_until(lambda: left.exists() and left.stat().st_size == 2_000_000)
        assert ftp.sendcmd("QUIT").startswith("221 ")
        assert wait_until(lambda: not left.exists())
        conn.close()
        ftp.close()
    # Had the room stayed taken, 6 MB of a 3 MB quota would be in use.
    with login(engine.port) as ftp:
        assert upload(ftp, "STOR whole.bin", b"w" * 2_500_000).startswith("226 ")


# A STOR over a file another session is downloading is refused at its
# open; the file's size stayed on disk, and so stays in the quota, and no
# deletion is told. It used to be given back first: repeated, a user passed
# the quota without bound.
def test_a_refused_replacing_stor_counts_and_tells_nothing(engine_home, start_engine, tmp_path):
    folder = tmp_path / "bob"
    folder.mkdir()
    marker = tmp_path / "deleted.txt"
    recorder = tmp_path / "record.py"
    recorder.write_text("#!/usr/bin/python3\nimport sys\nopen(sys.argv[1], 'a').write(sys.argv[2] + '\\n')\n")
    recorder.chmod(0o755)
    events = ('<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n'
              f'<event type="onfile_deleted">{recorder} {marker} $(FILE)</event>\r\n'
              "</general>\r\n<advanced>\r\n</advanced>\r\n</zoradevent>")
    account = user_xml("bob", folder, "{clear}" + PASSWORD, rights="RWDALMI",
                       extra="<diskquota><enable>1</enable><maxquota>30000000</maxquota></diskquota>\n")
    engine = start_engine(engine_home(users=[account], documents={"zoradevent.xml": events}))
    writer = login(engine.port)
    assert upload(writer, "STOR big.bin", os.urandom(20_000_000)).startswith("226 ")

    # A download that stalls holds the file open.
    reader = login(engine.port)
    host, port = ftplib.parse227(reader.sendcmd("PASV"))
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled.connect((host, port))
    assert reader.sendcmd("RETR big.bin").startswith("150 ")
    for _ in range(3):
        reply = upload(writer, "STOR big.bin", b"x" * 1000)
        assert reply == '450 "/big.bin": In use, try again later.', reply
        assert (folder / "big.bin").stat().st_size == 20_000_000

    # The quota still holds the 20 MB: 15 MB more do not fit.
    assert upload(writer, "STOR more.bin", os.urandom(15_000_000)) == "426 max disk quota reached"
    assert writer.sendcmd("DELE more.bin").startswith("250 ")
    assert wait_until(lambda: marker.exists() and "more.bin" in marker.read_text())
    assert "big.bin" not in marker.read_text()
    # Once the download is gone, a STOR replaces the file: its deletion is
    # told once the file was emptied.
    stalled.close()
    reader.close()
    assert wait_until(lambda: upload(writer, "STOR big.bin", b"y" * 1000).startswith("226 "))
    assert wait_until(lambda: "big.bin" in marker.read_text())
    writer.close()


# 60 clients against an engine whose address space was cut to what it
# held: "terminate called after throwing an instance of 'std::bad_alloc'",
# and every client dropped. Now an allocation that fails ends the session
# (or the command) it served, with a line, and the engine serves on.
def test_memory_that_runs_out_ends_sessions_not_the_engine(engine_home, start_engine, tmp_path):
    if SANITIZED:
        pytest.skip("a sanitizer's shadow memory needs more address space than the limit leaves")
    folder = tmp_path / "bob"
    folder.mkdir()
    (folder / "f.bin").write_bytes(os.urandom(MIB))
    engine = start_engine(engine_home(users=[user_xml("bob", folder, "{clear}" + PASSWORD, rights="RWDALMI")]))
    pid = engine.process.pid
    with open(f"/proc/{pid}/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    hard = resource.prlimit(pid, resource.RLIMIT_AS)[1]
    resource.prlimit(pid, resource.RLIMIT_AS, (size, hard))
    outcomes = []
    lock = threading.Lock()

    def client():
        step = "login"
        try:
            with login(engine.port) as ftp:
                step = "RETR"
                ftp.retrbinary("RETR f.bin", lambda block: None)
                step = "NLST"
                ftp.nlst()
            outcome = "served"
        except (EOFError, ConnectionError, ftplib.error_temp) as ended:
            outcome = f"ended at {step}: {ended}"
        except (socket.timeout, TimeoutError):
            outcome = f"hung at {step}"
        with lock:
            outcomes.append(outcome)

    threads = [threading.Thread(target=client) for _ in range(60)]
    for thread in threads:
        thread.start()
    # The shortage passes while the clients wait: those it met have ended,
    # the others are served, none is left waiting.
    time.sleep(3)
    resource.prlimit(pid, resource.RLIMIT_AS, (hard, hard))
    for thread in threads:
        thread.join(2 * TIMEOUT)
    print(sorted(outcomes))
    assert engine.running(), engine.diagnostics()
    assert len(outcomes) == 60 and not any(outcome.startswith("hung") for outcome in outcomes), outcomes
    assert wait_until(lambda: _logs_in(engine.port)), engine.diagnostics()
    if any(outcome.startswith("ended") for outcome in outcomes):
        assert any(line.startswith("Exception: 4.") or line.startswith("out of memory") for line in engine.error_log())
    assert engine.stop() == 0


def test_a_start_in_a_small_address_space_ends_with_status_1_and_its_reason(engine_home, tmp_path):
    if SANITIZED:
        pytest.skip("a sanitizer's shadow memory needs more address space than the limit leaves")
    home = engine_home()

    def small_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (120 * MIB, 120 * MIB))

    engine = Engine(home)
    env = dict(engine.env)
    with open(tmp_path / "out.txt", "wb") as out:
        process = subprocess.run([os.environ["ZORADSVC"], "--home", str(home)], env=env, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT, preexec_fn=small_address_space,
                                 timeout=120)
    output = (tmp_path / "out.txt").read_text(errors="replace")
    assert process.returncode == 1, output
    assert "terminate called" not in output
    lines = engine.error_log()
    assert any(line.startswith("zoradsvc initialize failed: ") for line in lines), (lines, output)


def test_out_of_descriptors_a_new_connection_hears_421_and_the_log_names_the_limit(engine_home, port, tmp_path):
    folder = tmp_path / "bob"
    folder.mkdir()
    engine = Engine(engine_home(users=[user_xml("bob", folder, "{clear}" + PASSWORD, rights="RWDALMI")]), port=port)
    limit = 64

    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    engine._output = open(engine.output_path, "ab")
    engine.process = subprocess.Popen([os.environ["ZORADSVC"], "--home", str(engine.home)],
                                      stdin=subprocess.DEVNULL, stdout=engine._output, stderr=subprocess.STDOUT,
                                      env=engine.env, preexec_fn=few_descriptors)
    try:
        assert wait_until(lambda: ftp_served(engine.port), timeout=60), engine.diagnostics()
        outcomes = {"in": 0, "busy": 0, "refused": 0, "silent": 0, "other": []}
        sockets = []
        lock = threading.Lock()

        def client(index):
            try:
                s = socket.create_connection(("127.0.0.1", engine.port), timeout=10)
            except OSError as error:
                with lock:
                    outcomes["other"].append(f"connect: {error}")
                return
            with lock:
                sockets.append(s)
            ftp = RawFtp.__new__(RawFtp)
            ftp.sock = s
            ftp.buffer = b""
            s.settimeout(10)
            try:
                greeting = ftp.reply()
                if greeting.startswith("421 "):
                    kind = "busy"
                else:
                    ftp.command("USER bob")
                    answer = ftp.command(f"PASS {PASSWORD}")
                    kind = {"230": "in", "421": "busy", "530": "refused"}.get(answer[:3], answer)
            except (socket.timeout, TimeoutError):
                kind = "silent"
            except (EOFError, OSError) as error:
                kind = f"closed: {error}"
            with lock:
                if kind in outcomes:
                    outcomes[kind] += 1
                else:
                    outcomes["other"].append(kind)

        threads = [threading.Thread(target=client, args=(i,)) for i in range(200)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        print(outcomes)
        assert outcomes["silent"] == 0, outcomes
        assert outcomes["refused"] == 0, outcomes
        assert outcomes["in"] > 0 and outcomes["busy"] > 0, outcomes
        for s in sockets:
            s.close()
        lines = engine.error_log()
        assert any("Too many open files" in line and f"may have {limit} files open" in line for line in lines), lines
        assert not any("home folder" in line for line in lines), lines
        assert b"home folder" not in activity_log(engine)
        # Once the clients have gone, the engine serves as before.
        assert wait_until(lambda: _logs_in(engine.port), timeout=30)
    finally:
        engine.stop()


def _logs_in(port):
    try:
        with login(port) as ftp:
            return ftp.sendcmd("NOOP").startswith("200 ")
    except (OSError, ftplib.Error, EOFError):
        return False
