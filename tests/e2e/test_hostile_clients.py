"""What a hostile client meets: a connection that never logs in gets a
bounded number of commands and bounded log lines, the time a refused PASS
takes does not tell which accounts exist, a reply text with line breaks
never forges a second reply, and TLS offers strong suites only. Clients:
a raw socket, ftplib, curl, lftp and openssl s_client."""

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
