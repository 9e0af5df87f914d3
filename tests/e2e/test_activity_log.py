"""server.log as real sessions write it: the start and stop lines, each
connection's lines under its identifier, user name and address, the
password masked and control characters escaped."""

import ftplib
import re
import socket

import pytest

STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
SESSION = re.compile(r"^\[(\d{8,})\] (.*?)\((\d+\.\d+\.\d+\.\d+)\) > (.*) $")


def log_lines(home):
    """The lines of server.log without their stamps; each must carry one."""
    text = (home / "server.log").read_bytes().decode("utf-8")
    assert text.endswith("\r\n"), text
    lines = text[:-2].split("\r\n")
    for line in lines:
        assert re.match(STAMP, line), line
    return [line[20:] for line in lines]


def session(lines, text, connection=None):
    """The (identifier, user, address) of the first line whose text is
    |text| (of |connection| when given)."""
    for line in lines:
        match = SESSION.match(line)
        if match and match.group(4) == text and connection in (None, match.group(1)):
            return match.group(1, 2, 3)
    raise AssertionError(f"no line {text!r} in {lines}")


def test_a_session_writes_its_lines_and_never_the_password(engine_home, start_engine):
    home = engine_home()
    engine = start_engine(home)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=5)
        ftp.login("anonymous", "Secret.Guest@example.com")
        ftp.sendcmd("NOOP")
        with pytest.raises(ftplib.error_perm):
            ftp.sendcmd("SITE PSWD New.Secret")  # the account may not change it
        ftp.quit()
    assert engine.stop() == 0

    lines = log_lines(home)
    assert lines[0] == f"Starting server: port number {engine.port}, ip 127.0.0.1"
    assert lines[-1] == "server going down..."
    assert not any("Secret" in line for line in lines)

    # The harness's own probe of the port is a connection too: the session
    # is the one that sent USER.
    connection, user, address = session(lines, "USER anonymous")
    assert (user, address) == ("unknown", "127.0.0.1")
    assert session(lines, "new client connected", connection)[1] == "unknown"
    assert session(lines, "220 Server Ready.", connection)[1] == "unknown"
    assert session(lines, "PASS ******", connection)[1] == "unknown"
    assert session(lines, "user logined", connection)[1] == "anonymous"
    assert session(lines, "NOOP ", connection)[1] == "anonymous"
    assert session(lines, "200 NOOP command okay.", connection)[1] == "anonymous"
    assert session(lines, "SITE PSWD ******", connection)[1] == "anonymous"
    assert session(lines, "QUIT ", connection)[1] == "anonymous"
    assert session(lines, "221 Bye bye.", connection)[1] == "anonymous"
    assert session(lines, "disconnected. (00:00:00)", connection)[1] == "anonymous"
    order = ["new client connected", "USER anonymous", "PASS ******", "user logined", "QUIT "]
    positions = [next(i for i, l in enumerate(lines) if l.startswith(f"[{connection}]") and l.endswith(f"> {text} "))
                 for text in order]
    assert positions == sorted(positions)


def test_a_client_cannot_forge_a_line(engine_home, start_engine):
    home = engine_home()
    engine = start_engine(home)
    with socket.create_connection(("127.0.0.1", engine.port), timeout=5) as sock:
        reader = sock.makefile("rb")
        reader.readline()
        sock.sendall(b"USER eve\x1b[2J\x07\r\n")
        reader.readline()
        sock.sendall(b"QUIT\r\n")
        reader.readline()
    assert engine.stop() == 0
    lines = log_lines(home)
    assert session(lines, "USER eve\\x1B[2J\\x07")[1] == "unknown"
    assert not any("\x1b" in line or "\x07" in line for line in lines)
