"""What a hostile client meets: a connection that never logs in gets a
bounded number of commands and bounded log lines, the time a refused PASS
takes does not tell which accounts exist, a reply text with line breaks
never forges a second reply, and TLS offers strong suites only. Clients:
a raw socket, ftplib, curl, lftp and openssl s_client."""

import concurrent.futures
import ftplib
import socket
import ssl
import statistics
import subprocess
import time

import pytest

from ftp_raw import TIMEOUT, RawFtp
from tls_cert import install_cert_pem, make_cert_pem
from zora_automation import Answer, attached
import zora_engine
from zora_engine import user_xml

NO_HAMMER_BLOCK = {"connections": "0"}  # these tests connect often on purpose


def log_text(home):
    return (home / "server.log").read_bytes().decode("utf-8", "replace")


# --- commands before login ----------------------------------------------------


def test_a_client_that_never_logs_in_gets_fifty_commands_and_short_log_lines(engine_home, start_engine):
    home = engine_home(server_conf=NO_HAMMER_BLOCK)
    engine = start_engine(home)
    junk = "X" * 900
    with RawFtp(engine.port) as ftp:
        assert ftp.reply() == "220 Server Ready."
        for _ in range(50):
            assert ftp.command(f"{junk} {junk}").startswith("500 ")
        assert ftp.command("NOOP").startswith("421 ")
        assert ftp.closed_by_server()

    # Every logged line of that stranger is cut, the cut marked.
    texts = [line.split(" > ", 1)[1].rstrip(" ") for line in log_text(home).split("\r\n")
             if junk[:100] in line]
    assert len(texts) == 50
    assert all(len(text) == 512 and text.endswith("X...") for text in texts), max(map(len, texts))

    # A client that logs in keeps its lines whole and has no such budget.
    path = "/" + "d" * 700
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        ftp.login()
        for _ in range(60):
            with pytest.raises(ftplib.error_perm, match="^550 "):
                ftp.cwd(path)
        assert ftp.voidcmd("NOOP").startswith("200 ")
    assert f"CWD {path}" in log_text(home)


# --- PASS timing --------------------------------------------------------------


def pass_seconds(port, user, password):
    with RawFtp(port) as ftp:
        ftp.reply()
        assert ftp.command(f"USER {user}").startswith("331 ")
        began = time.perf_counter()
        reply = ftp.command(f"PASS {password}")
        took = time.perf_counter() - began
    assert reply.startswith("530 "), reply
    return took


def test_a_refused_pass_takes_as_long_for_an_unknown_account_as_for_a_wrong_password(
        engine_home, start_engine, tmp_path):
    home = engine_home(server_conf=NO_HAMMER_BLOCK, users=[
        user_xml("bob", tmp_path, "{clear}x"), user_xml("off", tmp_path, "{clear}x", enable=False)])
    engine = start_engine(home)
    client = attached(engine.automation_socket)
    # Stored as the engine stores a new password: a digest of its default kind.
    assert client.call("SetUserConfig", "bob", user_xml("bob", tmp_path, "{clear}Right-1")) == Answer(0, True, [])
    assert "{clear}" not in client.call("GetUserConfig", "bob").result

    # Taken in turns, so that a busy moment of the machine falls on all
    # three alike.
    users = ("bob", "nobody-has-this-name", "off")
    took = {user: [] for user in users}
    for _ in range(7):
        for user in users:
            took[user].append(pass_seconds(engine.port, user, "Wrong-2"))
    median = {user: statistics.median(times) for user, times in took.items()}
    # A real account's check is the slow part of a refusal; an account that
    # does not exist (or may not log in) costs as much (before, a hundredth).
    for user in users[1:]:
        assert median[user] > median["bob"] / 4, median


def test_a_refused_pass_is_answered_after_the_delay_and_the_commands_behind_it_wait(
        engine_home, start_engine, tmp_path):
    home = engine_home(server_conf=NO_HAMMER_BLOCK, users=[user_xml("bob", tmp_path, "{clear}Right-1")])
    engine = start_engine(home, env={"ZORAD_FAILED_LOGIN_DELAY_MS": "400"})
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        began = time.perf_counter()
        ftp.send("USER bob\r\nPASS Wrong-2\r\nNOOP\r\nUSER bob\r\nPASS Right-1\r\nPWD\r\n")
        assert ftp.reply().startswith("331 ")
        assert ftp.reply().startswith("530 ")
        assert time.perf_counter() - began >= 0.4
        # Kept, and run in order once the refusal was sent.
        assert ftp.reply() == "200 NOOP command okay."
        assert ftp.reply().startswith("331 ")
        assert ftp.reply().startswith("230 ")
        assert ftp.reply().startswith('257 "/"')


def openssl_sha512_digest(password):
    return subprocess.run(["openssl", "passwd", "-6", password], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_every_refused_pass_takes_the_same_second(engine_home, start_engine, tmp_path, monkeypatch):
    """At the real delay: whatever refuses a login, the answer comes a second
    after the PASS. (Before, a wrong password of an account with a $6$
    digest was answered in 2 ms, an unknown name in 70.)"""
    monkeypatch.delenv("ZORAD_FAILED_LOGIN_DELAY_MS", raising=False)
    ssl_only = user_xml("sslonly", tmp_path, "{clear}Right-1").replace(
        "<explicit_ssl_logintype>both", "<explicit_ssl_logintype>ssl")
    expired = user_xml("expired", tmp_path, "{clear}Right-1", extra=(
        "<autodelete>\n<enable>1</enable>\n<autodeletetime>2001-01-01T00:00:00</autodeletetime>\n</autodelete>\n"))
    home = engine_home(server_conf={**NO_HAMMER_BLOCK, "type": "explicit_ssl"}, users=[
        user_xml("clear", tmp_path, "{clear}Right-1"),
        user_xml("sha512", tmp_path, openssl_sha512_digest("Right-1")),
        user_xml("yescrypt", tmp_path, "{clear}Right-1"),
        user_xml("nosuchlocaluser", tmp_path, "{NTAuth}."),
        user_xml("homeless", tmp_path / "gone", "{clear}Right-1"),
        ssl_only])
    install_cert_pem(make_cert_pem(tmp_path / "cert"), home)
    engine = start_engine(home)
    client = attached(engine.automation_socket)
    # Stored as the engine stores a new password: a yescrypt digest.
    assert client.call("SetUserConfig", "yescrypt", user_xml("yescrypt", tmp_path, "{clear}Right-1")).result
    assert client.call("GetUserConfig", "yescrypt").result.count("$y$") == 1
    # An expired account is removed when the engine starts: added after.
    assert client.call("AddUser", "expired", "", expired).result

    # An operator's own check, on an engine of its own (it checks every
    # account there).
    checked_port = zora_engine.free_port()
    checked_home = engine_home(port=checked_port, server_conf=NO_HAMMER_BLOCK,
                               users=[user_xml("carol", tmp_path, "{clear}x"),
                                      user_xml("off", tmp_path, "{clear}Right-1", enable=False)])
    program = checked_home / "auth"
    program.write_text("#!/bin/sh\n[ \"$2\" = Right-1 ]\n")
    program.chmod(0o755)
    checked = start_engine(checked_home, port=checked_port)

    # One answer whatever refused the login, a right password included:
    # an account past its limits (expired) or without its home folder.
    kinds = {  # kind: (port, user, password)
        # Unknown and disabled names over plain text on the explicit-SSL
        # server are answered at USER, as an SSL-only account is: they are
        # asked on the regular one.
        "unknown name": (checked.port, "nobody-has-this-name", "Wrong-2"),
        "wrong clear password": (engine.port, "clear", "Wrong-2"),
        "wrong password, $6$ digest": (engine.port, "sha512", "Wrong-2"),
        "wrong password, yescrypt digest": (engine.port, "yescrypt", "Wrong-2"),
        "disabled account": (checked.port, "off", "Right-1"),
        "expired account, right password": (engine.port, "expired", "Right-1"),
        "missing home, right password": (engine.port, "homeless", "Right-1"),
        "SSL-only account over plain": (engine.port, "sslonly", "Right-1"),
        "wrong password, PAM": (engine.port, "nosuchlocaluser", "Wrong-2"),
        "wrong password, external program": (checked.port, "carol", "Wrong-2"),
    }
    # The delay hides a check only as long as the check is shorter: the
    # kinds that cost a yescrypt (those of accounts that cannot log in too)
    # take their turns one after another, so that a busy machine does not
    # also have to run them side by side; the cheap kinds run beside them.
    lanes = [
        ["unknown name", "wrong password, yescrypt digest", "disabled account", "SSL-only account over plain"],
        ["wrong clear password", "wrong password, $6$ digest", "expired account, right password",
         "missing home, right password"],
        ["wrong password, PAM", "wrong password, external program"],
    ]
    assert sorted(kind for lane in lanes for kind in lane) == sorted(kinds)

    def attempt(kind, took):
        port, user, password = kinds[kind]
        with RawFtp(port) as ftp:
            ftp.reply()
            # Its password is not asked for in clear; one sent anyway is
            # refused unread, after the same delay.
            asked = "530 " if kind == "SSL-only account over plain" else "331 "
            assert ftp.command(f"USER {user}").startswith(asked)
            began = time.perf_counter()
            reply = ftp.command(f"PASS {password}")
            took[kind].append(time.perf_counter() - began)
        assert reply == "530 Login or password incorrect.", (kind, reply)

    def run_lane(lane, took):
        for kind in lane:
            attempt(kind, took)

    def medians():
        """The median time of each kind over three rounds, each round with
        every kind, so that a busy moment falls on all alike."""
        took = {kind: [] for kind in kinds}
        for _ in range(3):
            with concurrent.futures.ThreadPoolExecutor(len(lanes)) as pool:
                for done in [pool.submit(run_lane, lane, took) for lane in lanes]:
                    done.result()
        assert min(min(times) for times in took.values()) >= 0.99, took
        return {kind: statistics.median(times) for kind, times in took.items()}

    # A machine so busy that a check takes longer than the delay shows the
    # check's time; such a moment passes, a kind answered sooner does not.
    seen = []
    for _ in range(5):
        median = medians()
        seen.append({kind: f"{value * 1000:.1f} ms" for kind, value in median.items()})
        if max(median.values()) <= min(median.values()) * 1.05:
            break
    print("medians of the refusals:", seen[-1])
    assert max(median.values()) <= min(median.values()) * 1.05, seen


# --- replies with line breaks ---------------------------------------------------


def reply_document(texts):
    """zoradreply.xml with the editable texts 3.. in order; CR and LF as
    character references so that they survive the parser."""
    def xml(text):
        return (text.replace("&", "&amp;").replace("<", "&lt;")
                .replace("\r", "&#13;").replace("\n", "&#10;"))
    return "<zoradreply>\r\n" + "".join(f"<i>{xml(t)}</i>\r\n" for t in texts) + "</zoradreply>"


def test_a_reply_text_with_line_breaks_never_forges_the_next_reply(engine_home, start_engine):
    texts = ["Server Ready.\r\n230 forged greeting", "Bye bye."] + [""] * 10 + [
        "Password required for $(USER).\r\n230 User $(USER) logged in.",  # 15
        "Login incorrect.\n200 NOOP command okay.",                       # 16
    ]
    home = engine_home(documents={"zoradreply.xml": reply_document(texts)})
    engine = start_engine(home)

    with RawFtp(engine.port) as ftp:
        assert ftp.reply() == "220-Server Ready.\r\n220 230 forged greeting"
        assert ftp.command("USER bob") == "331-Password required for bob.\r\n331 230 User bob logged in."
        assert ftp.command("PASS wrong") == "530-Login incorrect.\r\n530 200 NOOP command okay."
        assert ftp.command("NOOP") == "200 NOOP command okay."
        assert not ftp.buffer

    # ftplib reads each multi-line reply whole and stays in step.
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.sendcmd("USER bob").startswith("331-")
        with pytest.raises(ftplib.error_perm, match="^530"):
            ftp.sendcmd("PASS wrong")
        assert ftp.sendcmd("NOOP") == "200 NOOP command okay."


# --- TLS policy -----------------------------------------------------------------


@pytest.fixture
def implicit_tls(engine_home, start_engine, tmp_path):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    (bob_home / "file.txt").write_text("secure content\n")
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")],
                       server_conf={"type": "implicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "cert"), home)
    return start_engine(home)


def s_client(port, *options):
    """openssl s_client on the implicit port: its exit code and output."""
    run = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", *options],
                         input=b"QUIT\r\n", capture_output=True, timeout=30)
    return run.returncode, run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")


class ImplicitFtpTls(ftplib.FTP_TLS):
    """ftplib speaking TLS from the first byte."""

    @property
    def sock(self):
        return self.__dict__.get("_plain_or_tls")

    @sock.setter
    def sock(self, value):
        if value is not None and not isinstance(value, ssl.SSLSocket):
            value = self.context.wrap_socket(value)
        self.__dict__["_plain_or_tls"] = value


def test_tls_offers_forward_secret_aead_suites_only_in_the_servers_order(implicit_tls):
    port = implicit_tls.port
    for weak in ("AES128-SHA", "AES256-GCM-SHA384", "ECDHE-RSA-AES128-SHA", "DHE-RSA-AES128-SHA"):
        code, out = s_client(port, "-tls1_2", "-cipher", weak)
        assert code != 0 and f"Cipher is {weak}" not in out, (weak, out[-600:])
    code, out = s_client(port, "-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384")
    assert code == 0, out[-600:]
    # The server's preference wins over the order the client gave.
    assert "Cipher is ECDHE-RSA-AES256-GCM-SHA384" in out, out[-600:]
    code, out = s_client(port, "-tls1_3")
    assert code == 0 and "TLSv1.3" in out, out[-600:]
    code, out = s_client(port, "-tls1_1", "-cipher", "ALL:@SECLEVEL=0")
    assert code != 0, out[-600:]

    # Ready-made clients still connect and transfer.
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with ImplicitFtpTls(context=context) as ftp:
        ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
        ftp.login("bob", "Secret1")
        ftp.prot_p()
        assert ftp.nlst() == ["file.txt"]
    curl = subprocess.run(
        ["curl", "-s", "-k", "--max-time", "30", "-u", "bob:Secret1", f"ftps://127.0.0.1:{port}/file.txt"],
        capture_output=True, timeout=40)
    assert curl.stdout == b"secure content\n", curl.stderr
    lftp = subprocess.run(
        ["lftp", "-c", "set ssl:verify-certificate no; set net:max-retries 1; set net:timeout 20; "
         f"open -u bob,Secret1 ftps://127.0.0.1:{port}; cat file.txt"],
        capture_output=True, timeout=60)
    assert lftp.stdout == b"secure content\n", lftp.stderr
