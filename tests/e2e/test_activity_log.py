"""server.log as real sessions write it: the start and stop lines, each
connection's lines under its identifier, user name and address, the
password masked and control characters escaped, and the lines of file
commands and finished transfers with their sizes and durations."""

import ftplib
import io
import os
import re
import socket
import time

import pytest

from ftp_raw import TIMEOUT
from zora_engine import user_xml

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
    began = time.monotonic()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login("anonymous", "Secret.Guest@example.com")
        ftp.sendcmd("NOOP")
        with pytest.raises(ftplib.error_perm):
            ftp.sendcmd("SITE PSWD New.Secret")  # the account may not change it
        ftp.quit()
    took = time.monotonic() - began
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
    # The session's length as the engine measured it: never more than the
    # client saw, however slow the machine.
    ended = [SESSION.match(line).groups() for line in lines
             if line.startswith(f"[{connection}]") and "> disconnected. (" in line]
    assert len(ended) == 1 and ended[0][1] == "anonymous", ended
    hours, minutes, seconds = map(int, re.fullmatch(r"disconnected\. \((\d\d):(\d\d):(\d\d)\)", ended[0][3]).groups())
    assert hours * 3600 + minutes * 60 + seconds <= took + 1, (ended, took)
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
        # A paragraph separator, NEL and a right-to-left override would start
        # or turn a line in a viewer as the control bytes do in a terminal.
        sock.sendall("NOOP x\u2029 12:15:01 admin\u0085rtl\u202etxt.exe\r\n".encode())
        reader.readline()
        sock.sendall(b"QUIT\r\n")
        reader.readline()
    assert engine.stop() == 0
    lines = log_lines(home)
    assert session(lines, "USER eve\\x1B[2J\\x07")[1] == "unknown"
    assert session(lines, "NOOP x\\u2029 12:15:01 admin\\u0085rtl\\u202Etxt.exe")[1] == "unknown"
    assert not any(hidden in line for line in lines for hidden in "\x1b\x07\u2029\u0085\u202e")


def connection_texts(lines, connection):
    """The texts of |connection|'s lines, in order, each with its user."""
    found = []
    for line in lines:
        match = SESSION.match(line)
        if match and match.group(1) == connection:
            found.append((match.group(4), match.group(2)))
    return found


def test_file_commands_and_transfers_write_their_lines(engine_home, start_engine, tmp_path):
    bob = tmp_path / "bob"
    bob.mkdir()
    (bob / "hello.txt").write_text("hello world\n")
    home = engine_home(users=[user_xml("bob", bob, "{clear}pw", rights="RWDALMVI")])
    engine = start_engine(home)
    upload = bytes(123456)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("bob", "pw")
        ftp.retrlines("LIST", lambda line: None)
        ftp.retrbinary("RETR hello.txt", lambda data: None)
        ftp.storbinary("STOR up.bin", io.BytesIO(upload))
        ftp.rename("up.bin", "moved.bin")
        ftp.delete("moved.bin")
        ftp.mkd("new dir")
        ftp.rmd("new dir")
        ftp.quit()
    assert engine.stop() == 0

    lines = log_lines(home)
    connection = session(lines, "USER bob")[0]
    texts = connection_texts(lines, connection)
    assert all(user == "bob" for _, user in texts[texts.index(("user logined", "bob")):])
    real = os.path.realpath(bob)
    # Each command, then what the log says about it up to its final reply;
    # a finished transfer's line comes before its 226.
    duration = r"\d\d:\d\d:\d\d"
    expected = [
        ("LIST ", [r"150 Opening data connection for file list of \"/\"", r"226 Transfer complete\."]),
        ("RETR hello.txt", [r"150 Opening data connection for \"/hello\.txt\"",
                            re.escape(f"finished downloading '{real}/hello.txt' ( 0.012KB, ") + duration + r"\)",
                            r"226 Transfer complete\."]),
        ("STOR up.bin", [r"150 Opening data connection for \"/up\.bin\"",
                         re.escape(f"finished uploading '{real}/up.bin' ( 123.456KB, ") + duration + r"\)",
                         r"226 Transfer complete\."]),
        ("RNFR up.bin", [r"350 .*"]),
        ("RNTO moved.bin", [r"250 \"/up\.bin\" --> \"/moved\.bin\" File moved\."]),
        ("DELE moved.bin", [r"250 \"/moved\.bin\" File deleted\."]),
        ("MKD new dir", [r"257 \"/new dir\": Directory created\."]),
        ("RMD new dir", [r"250 \"/new dir\": Directory removed\."]),
        ("QUIT ", [r"221 Bye bye\.", r"disconnected\. \(" + duration + r"\)"]),
    ]
    only = [text for text, _ in texts]
    for command, answers in expected:
        assert command in only, (command, only)
        at = only.index(command)
        following = only[at + 1: at + 1 + len(answers)]
        assert len(following) == len(answers), (command, following)
        for pattern, text in zip(answers, following):
            assert re.fullmatch(pattern, text), (command, pattern, text)
    positions = [only.index(command) for command, _ in expected]
    assert positions == sorted(positions)


def test_an_absolute_log_file_path_is_used_as_it_stands(engine_home, start_engine, tmp_path):
    """<logfile> /var/log/ftp/activity.log-like paths name their file; they
    do not land under the home folder."""
    folder = tmp_path / "var-log-ftp"
    folder.mkdir()
    target = folder / "activity.log"
    home = engine_home(server_conf={"logfile": str(target)})
    engine = start_engine(home)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login("anonymous", "guest@example.com")
        ftp.quit()
    assert engine.stop() == 0
    text = target.read_bytes().decode("utf-8")
    assert f"Starting server: port number {engine.port}" in text
    assert not list(home.rglob("activity.log"))
    assert not any("not opened" in line for line in engine.error_log())


ADDRESS_BUDGET = (r"skipped (\d+) lines? of 127\.0\.0\.1: one address may log 4096 KiB at once "
                  r"and 2048 KiB a minute")
NOOP = "NOOP " + "x" * 4200  # logged cut at 4 KiB


def skipped_lines(lines):
    return sum(int(re.fullmatch(ADDRESS_BUDGET, line).group(1)) for line in lines if re.fullmatch(ADDRESS_BUDGET, line))


def test_one_address_cannot_flood_the_log_by_reconnecting(engine_home, start_engine):
    """Ten sessions one after another, each writing about 1 MiB of log:
    what one address writes is bounded (4 MiB at once, then 2 MiB a
    minute) whichever connection writes it. (Before, each connection had a
    budget of its own, and these wrote 10 MiB.)"""
    home = engine_home()
    engine = start_engine(home)
    began = time.monotonic()
    for _ in range(10):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
            ftp.login()
            for _ in range(250):
                assert ftp.sendcmd(NOOP).startswith("200 ")
            ftp.quit()
    minutes = (time.monotonic() - began) / 60
    assert engine.stop() == 0

    size = (home / "server.log").stat().st_size
    assert size < (4 + 2 * minutes + 0.25) * 1024 * 1024, (size, minutes)
    lines = log_lines(home)
    assert skipped_lines(lines) > 0
    texts = [SESSION.match(line).group(4) for line in lines if SESSION.match(line)]
    assert max(len(text) for text in texts) == 4096
    assert all(text.endswith("x...") for text in texts if text.startswith("NOOP "))


def test_transfer_lines_are_skipped_like_the_rest_once_the_address_is_over_its_budget(engine_home, start_engine):
    """An address over its budget has its "finished downloading" lines
    skipped as well. (Before, a session looping over the download of an
    empty file wrote each of them.)"""
    home = engine_home(files={"empty.txt": b""})
    engine = start_engine(home)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login()

        def download_empty(times):
            for _ in range(times):
                assert ftp.retrbinary("RETR empty.txt", lambda data: None).startswith("226 ")

        download_empty(3)  # within the budget: logged
        for _ in range(1100):
            assert ftp.sendcmd(NOOP).startswith("200 ")
        download_empty(40)
        ftp.quit()
    assert engine.stop() == 0

    lines = log_lines(home)
    finished = [line for line in lines if line.endswith("> finished downloading '" + str(home / "ftp" / "empty.txt")
                                                           + "' ( 0.000KB, 00:00:00) ")]
    assert 3 <= len(finished) < 3 + 40
    assert skipped_lines(lines) >= 3 + 40 - len(finished)


@pytest.mark.parametrize("line", ["SITE\tPSWD Tab.Secret", "SITE \tPSWD Tab.Secret", "SITE PSWD\tTab.Secret",
                                  "PASS\tTab.Secret", "site\x0bpswd Tab.Secret"])
def test_a_password_is_masked_whatever_blank_separates_the_words(engine_home, start_engine, line):
    home = engine_home()
    engine = start_engine(home)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login()
        try:
            ftp.sendcmd(line)
        except ftplib.Error:
            pass
        ftp.quit()
    assert engine.stop() == 0
    text = (home / "server.log").read_bytes().decode("utf-8")
    assert "tab.secret" not in text.lower()
    assert "******" in text
