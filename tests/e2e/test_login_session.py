"""Greeting, login and the session commands of the control connection,
end to end with ftplib, curl and a raw socket."""

import ftplib
import socket
import subprocess
import threading
import time

import pytest

from ftp_raw import TIMEOUT, RawFtp, wait_until
from zora_engine import user_xml

HELP = (
    "214- The following commands are supported.(* not implemented)\r\n"
    " ABOR APPE CDUP CWD DELE FEAT HELP\r\n"
    " LIST MDTM MKD MODE NLST NOOP OPTS\r\n"
    " PASS PASV PORT PWD QUIT REST RETR\r\n"
    " RMD RNFR RNTO SITE SIZE STAT STOR\r\n"
    " SYST TYPE USER XCUP XDEL XMKD XPWD\r\n"
    " XRMD STRU\r\n"
    " Special SITE Commands :\r\n"
    " SITE PSWD;ABOUT;ZONE \r\n"
    "214 END")
FEAT = "211-Extensions supported:\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n UTF8\r\n SITE PSWD;ABOUT;ZONE\r\n211 END"


@pytest.fixture
def engine(engine_home, start_engine, tmp_path):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")])
    return start_engine(home)


def logged_in(port, user="bob", password="Secret1"):
    ftp = RawFtp(port)
    assert ftp.reply() == "220 Server Ready."
    assert ftp.command(f"USER {user}").startswith("331 ")
    assert ftp.command(f"PASS {password}").startswith("230 ")
    return ftp


def test_greeting(engine):
    with RawFtp(engine.port) as ftp:
        assert ftp.reply() == "220 Server Ready."


def test_greeting_with_welcome_file(engine_home, start_engine):
    home = engine_home(documents={"welcome.txt": "Hello $(CLIENTIP)\r\nsecond line"})
    engine = start_engine(home)
    with RawFtp(engine.port) as ftp:
        assert ftp.reply() == "220- Hello 127.0.0.1\r\nsecond line\r\n220 Server Ready."


def test_anonymous_login_with_ftplib(engine):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login() == "230 User anonymous logged in."
        assert ftp.pwd() == "/"
        assert ftp.sendcmd("NOOP") == "200 NOOP command okay."
        assert ftp.quit() == "221 Bye bye."


def test_password_login_with_ftplib(engine):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.sendcmd("USER bob") == "331 Password required for bob."
        assert ftp.sendcmd("PASS Secret1") == "230 User bob logged in."
        with pytest.raises(ftplib.error_perm, match="^503 Already logged in"):
            ftp.sendcmd("USER someone")


def test_wrong_password_is_refused(engine):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        with pytest.raises(ftplib.error_perm, match="^530 Login or password incorrect.$"):
            ftp.login("bob", "secret1")  # letter case counts


def test_failed_logins_up_to_the_limit_close_the_connection(engine):
    # maxloginfailed is 3 in the shipped configuration; names may change.
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        for user in ("bob", "nobody", "bob"):
            assert ftp.command(f"USER {user}").startswith("331 ")
            assert ftp.command("PASS wrong") == "530 Login or password incorrect."
        assert ftp.closed_by_server()


def test_an_account_whose_home_folder_is_missing_cannot_log_in(engine_home, start_engine, tmp_path):
    """Answered as a wrong password is, so the answer confirms no password;
    the reason is in the activity log."""
    gone = tmp_path / "gone"
    gone.mkdir()
    home = engine_home(users=[user_xml("gus", gone, "{clear}Secret1")])
    engine = start_engine(home)
    gone.rmdir()
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        assert ftp.command("USER gus").startswith("331 ")
        assert ftp.command("PASS Secret1") == "530 Login or password incorrect."
        assert wait_until(lambda: f"login of gus refused: its home folder {gone} does not exist or is refused"
                          in (engine.home / "server.log").read_text(errors="replace"))
        assert ftp.command("PWD").startswith("530 ")
        gone.mkdir()
        assert ftp.command("USER gus").startswith("331 ")
        assert ftp.command("PASS Secret1") == "230 User gus logged in."


def test_an_expired_account_is_deleted_at_start_and_named_in_ftpd_log(engine_home, start_engine, tmp_path):
    expiry = "<autodelete><enable>1</enable><autodeletetime>{}</autodeletetime></autodelete>"
    home = engine_home(users=[
        user_xml("old", tmp_path, "{clear}Secret1", extra=expiry.format("2001-01-01T00:00:00")),
        user_xml("odd", tmp_path, "{clear}Secret1", extra=expiry.format("2024-02-30T25:61:00")),
        user_xml("kept", tmp_path, "{clear}Secret1", extra=expiry.format("2999-01-01T00:00:00"))])
    engine = start_engine(home)
    assert "account old deleted: it expired at 2001-01-01T00:00:00" in engine.error_log()
    assert "account odd deleted: it expired at 2024-02-30T25:61:00" in engine.error_log()
    config = (home / "zorad.xml").read_text()
    assert 'name="old"' not in config and 'name="odd"' not in config and 'name="kept"' in config


def test_pass_before_user_fails(engine):
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        assert ftp.command("PASS anything") == "530 Login or password incorrect."


def test_curl_logs_in_and_is_refused_with_a_wrong_password(engine):
    def curl(credentials):
        return subprocess.run(
            ["curl", "--silent", "--show-error", "--verbose", "--max-time", "10", "--user", credentials,
             f"ftp://127.0.0.1:{engine.port}/", "--list-only"],
            capture_output=True, text=True, timeout=20)

    good = curl("bob:Secret1")
    assert "< 230 User bob logged in." in good.stderr
    bad = curl("bob:nope")
    assert bad.returncode == 67  # the server denied the login
    assert "< 530 Login or password incorrect." in bad.stderr


# Command x state -> reply. The transferring state needs a data connection:
# its commands are proven with the transfers (test_transfers.py).
STATE_TABLE = [
    # command, reply before login, reply after login
    ("NOOP", "200 NOOP command okay.", "200 NOOP command okay."),
    ("FEAT", "500 Unknown Command.", FEAT),
    ("SYST", "530 Please login with USER and PASS first.", "215 UNIX Type: L8"),
    ("CWD /", "530 Please login with USER and PASS first.", None),
    ("PWD", "530 Please login with USER and PASS first.", '257 "/" is current directory.'),
    ("XPWD", "530 Please login with USER and PASS first.", '257 "/" is current directory.'),
    ("XCWD /", "500 Unknown Command.", None),  # handled after login, yet not a known command
    ("TYPE I", "530 Please login with USER and PASS first.", "200 Type set to I."),
    ("REST 10", "530 Please login with USER and PASS first.", "350 Restarting at 10."),
    ("OPTS UTF8 ON", "530 Please login with USER and PASS first.", "200 UTF8 set to on."),
    ("OPTS utf8 On", "530 Please login with USER and PASS first.", "200 UTF8 set to on."),
    ("OPTS UTF8 OFF", "530 Please login with USER and PASS first.", "501 Invalid option."),
    ("OPTS UTF8", "530 Please login with USER and PASS first.", "501 Invalid option."),
    ("OPTS MLST type;size;", "530 Please login with USER and PASS first.", "501 Invalid option."),
    ("OPTS", "530 Please login with USER and PASS first.", "501 Invalid option."),
    ("ABOR", "530 Please login with USER and PASS first.", "226 ABOR command successful."),
    ("REIN", "530 Please login with USER and PASS first.", "503 Bad sequence of commands."),
    ("ALLO 10", "530 Please login with USER and PASS first.", "503 Bad sequence of commands."),
    ("XYZZY", "500 Unknown Command.", "500 Unknown Command."),
    ("AUTH TLS", "500 Unknown Command.", "500 Unknown Command."),
    ("PASS x", None, "503 Login with USER first."),
    ("USER x", None, "503 Already logged in."),
    ("STRU F", "530 Please login with USER and PASS first.", "200 Structure set to F."),
    ("MODE B", "530 Please login with USER and PASS first.", "504 Command not implemented for that parameter."),
    ("SITE FOO", "501 Syntax error in parameters or arguments.", "501 Syntax error in parameters or arguments."),
    ("SITE PSWD new", "501 Syntax error in parameters or arguments.", "550 password not changed"),
    ("SITE ABOUT", "210- Ostrel FTP Server 1.0\r\n210 ", "210- Ostrel FTP Server 1.0\r\n210 "),
    ("HELP FOO", HELP, HELP),
    ("noop", "200 NOOP command okay.", "200 NOOP command okay."),
]


def test_state_table(engine):
    with RawFtp(engine.port) as before:
        before.reply()
        for command, expected, _ in STATE_TABLE:
            if expected is not None:
                assert before.command(command) == expected, command
    with logged_in(engine.port) as after:
        for command, _, expected in STATE_TABLE:
            if expected is not None:
                assert after.command(command) == expected, command


def test_session_command_replies(engine):
    with logged_in(engine.port) as ftp:
        assert ftp.command("TYPE a") == "200 Type set to A."
        assert ftp.command("TYPE L 8") == "200 Type set to I."
        assert ftp.command("TYPE L8") == "504 Command not implemented for that parameter."
        assert ftp.command("TYPE") == "501 Syntax error in parameters or arguments."
        assert ftp.command("REST 5000000000") == "350 Restarting at 5000000000."
        for bad in ("REST", "REST 100abc", "REST -5", "REST 99999999999999999999"):
            assert ftp.command(bad) == "501 Syntax error in parameters or arguments.", bad
        assert ftp.command("SYST") == "215 UNIX Type: L8"
        assert ftp.command("QUIT") == "221 Bye bye."
        assert ftp.closed_by_server()


def test_an_empty_new_password_is_refused_and_nothing_is_written(engine_home, start_engine, tmp_path):
    """SITE PSWD without a password once answered "210 password changed."
    and the account then took an empty PASS."""
    from zora_automation import attached
    ann_home = tmp_path / "ann"
    ann_home.mkdir()
    ann = user_xml("ann", ann_home, "{clear}Pw-ann1").replace(
        "<changepassword>0</changepassword>", "<changepassword>1</changepassword>")
    engine = start_engine(engine_home(users=[ann]))
    before = (engine.home / "zorad.xml").read_bytes()
    with logged_in(engine.port, "ann", "Pw-ann1") as ftp:
        for command in ("SITE PSWD", "SITE PSWD ", "site pswd"):
            assert ftp.command(command) == "501 Syntax error in parameters or arguments.", command
    # Through the automation socket as well.
    client = attached(engine.automation_socket)
    assert client.call("ChangeUserPassword", "ann", "").result is False
    client.close()
    assert (engine.home / "zorad.xml").read_bytes() == before
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        assert ftp.command("USER ann").startswith("331 ")
        assert ftp.command("PASS").startswith("530 ")
    logged_in(engine.port, "ann", "Pw-ann1").close()


def test_site_zone_shows_whole_hours_of_standard_time(engine_home, start_engine):
    engine = start_engine(engine_home(), env={"TZ": "IST-5:30"})
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        assert ftp.command("SITE zone") == "210 Server TimeZone: UTC+5 "


def test_pipelined_commands_run_one_after_another(engine):
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        ftp.send("USER bob\r\nPASS Secret1\r\nNOOP\r\nSYST\r\nTYPE I\r\nQUIT\r\n")
        assert ftp.reply() == "331 Password required for bob."
        assert ftp.reply() == "230 User bob logged in."
        assert ftp.reply() == "200 NOOP command okay."
        assert ftp.reply() == "215 UNIX Type: L8"
        assert ftp.reply() == "200 Type set to I."
        assert ftp.reply() == "221 Bye bye."
        assert ftp.closed_by_server()


def test_lines_end_at_crlf_only(engine):
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        ftp.send("NOOP\n")
        assert not ftp.closed_by_server(timeout=0.5)  # no reply, no close: waiting
        ftp.send("\r\n")
        assert ftp.reply() == "500 Unknown Command."  # the command word is "NOOP\n"


def test_nul_cr_or_lf_inside_an_argument_is_refused(engine):
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        for line in (b"USER bo\x00b\r\n", b"USER bo\rb\r\n", b"USER bo\nb\r\n"):
            ftp.send(line)
            assert ftp.reply() == "501 Syntax error in parameters or arguments.", line
        assert ftp.command("USER bob") == "331 Password required for bob."


LINE_TOO_LONG = "500 Command line too long."


def send_regardless(ftp, data):
    """Sends |data| from a thread of its own, ignoring that the server may
    close before taking all of it, so the caller can read meanwhile."""
    def send():
        try:
            ftp.send(data)
        except OSError:
            pass
    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    return sender


def test_over_long_line_before_login_is_answered_and_closes(engine):
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        ftp.send("USER " + "x" * 8000)
        assert ftp.reply() == LINE_TOO_LONG
        assert ftp.closed_by_server()


def test_maxftpcmdlength_after_login(engine_home, start_engine, tmp_path):
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}pw", extra="<maxftpcmdlength>10</maxftpcmdlength>\n")])
    engine = start_engine(home)
    with logged_in(engine.port, password="pw") as ftp:
        assert ftp.command("NOOP") == "200 NOOP command okay."  # 6 bytes
        ftp.send("NOOP 12345\r\n")  # 12 bytes
        assert ftp.reply() == LINE_TOO_LONG
        assert ftp.closed_by_server()


# A line of a mebibyte is far past the limit after login: the client learns
# why the connection ends although it is still sending when the server
# stops reading.
def test_a_mebibyte_line_after_login_is_answered_before_the_close(engine):
    with logged_in(engine.port) as ftp:
        sender = send_regardless(ftp, b"NOOP " + b"x" * (1 << 20) + b"\r\n")
        assert ftp.reply() == LINE_TOO_LONG
        assert ftp.closed_by_server()
        sender.join(TIMEOUT)


def test_abor_as_urgent_data(engine):
    # ftplib sends "ABOR\r\n" with MSG_OOB, so its last byte is urgent.
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login("bob", "Secret1")
        assert ftp.abort() == "226 ABOR command successful."
        assert ftp.sendcmd("NOOP") == "200 NOOP command okay."
    # The Telnet way: IAC IP, then IAC DM as urgent data, then the command.
    with logged_in(engine.port) as raw:
        raw.send(b"\xff\xf4")
        raw.send(b"\xff\xf2", socket.MSG_OOB)
        assert raw.command("ABOR") == "226 ABOR command successful."
        assert raw.command("NOOP") == "200 NOOP command okay."


def test_login_timeout(engine_home, start_engine):
    engine = start_engine(engine_home(server_conf={"logintimeout": "1"}))
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        assert ftp.command("USER bob").startswith("331 ")
        assert ftp.closed_by_server(timeout=4)


IDLE = "<idle>\n<timeout>{}</timeout>\n<nofiletransfer>0</nofiletransfer>\n<nochangedir>0</nochangedir>\n" \
       "<idlecommand></idlecommand>\n</idle>\n"


def test_idle_timeout(engine_home, start_engine, tmp_path):
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}pw", extra=IDLE.format(2))])
    engine = start_engine(home)
    with logged_in(engine.port, password="pw") as idle, logged_in(engine.port, password="pw") as busy:
        assert not idle.closed_by_server(timeout=1.0)
        for _ in range(8):  # busy stays active for 4 s
            assert busy.command("NOOP") == "200 NOOP command okay."
            time.sleep(0.5)
        assert idle.closed_by_server(timeout=0.1)
        assert busy.command("NOOP") == "200 NOOP command okay."


def test_session_timeout(engine_home, start_engine, tmp_path):
    extra = IDLE.format(0) + "<sessiontimeout>2</sessiontimeout>\n"
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}pw", extra=extra)])
    engine = start_engine(home)
    with logged_in(engine.port, password="pw") as ftp:
        assert ftp.command("NOOP") == "200 NOOP command okay."
        assert ftp.closed_by_server(timeout=5)
