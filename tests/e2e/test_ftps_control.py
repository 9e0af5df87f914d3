"""FTPS on the control connection, end to end: implicit SSL from the first
byte, explicit SSL after AUTH SSL, the secure commands by server type and
SSL state, and the certificate the server starts with. Clients: openssl
s_client, curl, lftp (GnuTLS), Python's ftplib and ssl, and a raw socket."""

import ftplib
import re
import socket
import ssl
import subprocess
import time

import pytest

from ftp_raw import RawFtp, refused_without_a_byte
from tls_cert import DEFAULT_PASS_PHRASE, certificate_pem, install_cert_pem, make_cert_pem
from zora_engine import user_xml, wait_listening

GREETING = "220 Server Ready."
UNKNOWN = "500 Unknown Command."
AUTH_OK = "234 AUTH command successful. Initializing SSL connection."
NOT_UNDERSTOOD = "504 Security mechanism not understood."
ALREADY_534 = "534 Already in SSL security channel."
ALREADY_503 = "503 Already in SSL security channel."
NOT_NEEDED = "535 Authentication/Security Data not needed."
FIRST_ESTABLISH = "503 SSL channel should be first established."
PBSZ_0 = "200 PBSZ command successful. Protection buffer size is set to 0"
PROT_P = "200 PBSZ command successful. Using private data connection."
PROT_C = "200 PBSZ command successful. Using clear data connection."
BAD_LEVEL = "534 This protection level is not accepted."
CCC_REFUSED = "534 SSL channel can not be trun off once established."
CCC_OK = "200 CCC command successful. Command channel cleared."


@pytest.fixture(scope="module")
def cert_pem(tmp_path_factory):
    return make_cert_pem(tmp_path_factory.mktemp("certificate"))


@pytest.fixture
def ssl_home(engine_home, tmp_path, cert_pem):
    """An engine home for a server of |server_type| with user bob and the
    test certificate (unless |with_cert| is false)."""
    def make(server_type, with_cert=True, server_conf=None):
        bob_home = tmp_path / "bob"
        bob_home.mkdir(exist_ok=True)
        conf = {"type": server_type}
        conf.update(server_conf or {})
        home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")], server_conf=conf)
        if with_cert:
            install_cert_pem(cert_pem, home)
        return home
    return make


@pytest.fixture
def implicit(ssl_home, start_engine):
    return start_engine(ssl_home("implicit_ssl"))


@pytest.fixture
def explicit(ssl_home, start_engine):
    return start_engine(ssl_home("explicit_ssl"))


def client_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class TlsFtp(RawFtp):
    """RawFtp whose socket can be switched to TLS."""

    def secure(self):
        assert not self.buffer, self.buffer
        self.sock = client_context().wrap_socket(self.sock)


def implicit_client(port):
    ftp = TlsFtp(port)
    ftp.secure()
    assert ftp.reply() == GREETING
    return ftp


def explicit_client(port):
    ftp = TlsFtp(port)
    assert ftp.reply() == GREETING
    assert ftp.command("AUTH SSL") == AUTH_OK
    ftp.secure()
    return ftp


def auth_ssl(ftp):
    """ftplib.FTP_TLS.auth() with the mechanism this server offers: it
    sends AUTH TLS, which the server answers 504."""
    reply = ftp.voidcmd("AUTH SSL")
    ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname=ftp.host)
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    return reply


def curl(url, *options):
    return subprocess.run(
        ["curl", "--silent", "--show-error", "--verbose", "--insecure", "--max-time", "10",
         "--user", "bob:Secret1", *options, url, "--list-only"],
        capture_output=True, text=True, timeout=30)


# --- Implicit SSL --------------------------------------------------------------------


def test_s_client_on_the_implicit_port_sees_the_certificate(implicit, cert_pem):
    result = subprocess.run(
        ["openssl", "s_client", "-connect", f"127.0.0.1:{implicit.port}", "-showcerts"],
        input="QUIT\r\n", capture_output=True, text=True, timeout=30)
    assert certificate_pem(cert_pem) in result.stdout
    assert "subject=CN = zora-e2e" in result.stdout


def test_implicit_login_and_commands_over_tls(implicit):
    with implicit_client(implicit.port) as ftp:
        assert isinstance(ftp.sock, ssl.SSLSocket)
        assert ftp.command("USER bob") == "331 Password required for bob."
        assert ftp.command("PASS Secret1") == "230 User bob logged in."
        assert ftp.command("SYST") == "215 UNIX Type: L8"
        assert ftp.command("QUIT") == "221 Bye bye."
        assert ftp.closed_by_server()


def test_implicit_pipelined_commands_over_tls_run_in_order(implicit):
    with implicit_client(implicit.port) as ftp:
        ftp.send("USER bob\r\nPASS Secret1\r\nNOOP\r\n")
        assert ftp.reply() == "331 Password required for bob."
        assert ftp.reply() == "230 User bob logged in."
        assert ftp.reply() == "200 NOOP command okay."


def test_curl_implicit_ftps_logs_in(implicit):
    result = curl(f"ftps://127.0.0.1:{implicit.port}/")
    assert "< 220 Server Ready." in result.stderr
    assert "< 230 User bob logged in." in result.stderr
    assert "> PBSZ 0" in result.stderr and "< " + PBSZ_0 in result.stderr
    assert "> PROT P" in result.stderr and "< " + PROT_P in result.stderr


def test_implicit_client_that_never_handshakes_gets_nothing_and_is_timed_out(ssl_home, start_engine):
    engine = start_engine(ssl_home("implicit_ssl", server_conf={"logintimeout": "1"}))
    with RawFtp(engine.port) as ftp:
        started = time.monotonic()
        assert ftp.received_nothing_and_closed(timeout=10)
        assert time.monotonic() - started < 5


def test_a_peer_over_the_limit_of_the_implicit_port_is_reset_not_answered_in_clear(ssl_home, start_engine):
    engine = start_engine(ssl_home("implicit_ssl", server_conf={"maxconnections": "1", "maxconns_perip": "0"}))
    deadline = time.monotonic() + 20
    while True:  # the harness's probe of the port may count for a moment
        try:
            first = implicit_client(engine.port)
            break
        except (OSError, EOFError):
            assert time.monotonic() < deadline
            time.sleep(0.05)
    with first:
        # Clear text where a handshake is due read as "wrong version number".
        assert refused_without_a_byte(engine.port)
        with pytest.raises((ConnectionResetError, ssl.SSLEOFError, ssl.SSLZeroReturnError)):
            # The reset may even beat the connect.
            with socket.create_connection(("127.0.0.1", engine.port), timeout=10) as sock:
                client_context().wrap_socket(sock)
        result = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{engine.port}"],
                                input="", capture_output=True, text=True, timeout=30)
        assert "wrong version number" not in result.stdout + result.stderr
        assert "BEGIN CERTIFICATE" not in result.stdout
        assert first.command("NOOP") == "200 NOOP command okay."


def test_plain_text_on_the_implicit_port_closes_without_a_reply(implicit):
    with RawFtp(implicit.port) as ftp:
        ftp.send("USER bob\r\n")
        assert ftp.received_nothing_and_closed()


# --- Explicit SSL --------------------------------------------------------------------


def test_curl_ssl_reqd_logs_in_after_auth_ssl(explicit):
    result = curl(f"ftp://127.0.0.1:{explicit.port}/", "--ssl-reqd")
    assert "> AUTH SSL" in result.stderr
    assert "< " + AUTH_OK in result.stderr
    assert "< 230 User bob logged in." in result.stderr
    assert "< " + PROT_P in result.stderr


def test_ftplib_ftp_tls_auth_and_login(explicit):
    with ftplib.FTP_TLS(context=client_context(), timeout=10) as ftp:
        ftp.connect("127.0.0.1", explicit.port)
        # FTP_TLS.auth() asks for AUTH TLS; the server knows only SSL.
        with pytest.raises(ftplib.error_perm, match="^" + NOT_UNDERSTOOD):
            ftp.auth()
        assert auth_ssl(ftp) == AUTH_OK
        assert isinstance(ftp.sock, ssl.SSLSocket)
        assert ftp.login("bob", "Secret1") == "230 User bob logged in."
        assert ftp.prot_p() == PROT_P
        assert ftp.sendcmd("SYST") == "215 UNIX Type: L8"
        assert ftp.quit() == "221 Bye bye."


def test_plain_text_sent_behind_auth_is_not_run(explicit):
    with TlsFtp(explicit.port) as ftp:
        assert ftp.reply() == GREETING
        # One packet: AUTH and a command the client "sends ahead".
        ftp.send("AUTH SSL\r\nUSER bob\r\n")
        assert ftp.reply() == AUTH_OK
        ftp.secure()  # a plain "331" would have broken the handshake
        assert ftp.command("NOOP") == "200 NOOP command okay."
        assert ftp.command("PASS Secret1") == "530 Login or password incorrect."


def test_failed_handshake_after_auth_closes_without_a_reply(explicit):
    with RawFtp(explicit.port) as ftp:
        assert ftp.reply() == GREETING
        assert ftp.command("AUTH SSL") == AUTH_OK
        ftp.send("NOOP\r\n")
        assert ftp.received_nothing_and_closed()


def test_explicit_login_types(ssl_home, start_engine, tmp_path):
    """On an explicit-SSL server a "regular" account logs in only in plain
    text and an SSL-only account only after AUTH SSL. The client hears the
    reply of any refused login; the activity log says why."""
    folder = tmp_path / "accounts"
    folder.mkdir()
    users = [
        user_xml("plainonly", folder, "{clear}pw").replace(
            "<explicit_ssl_logintype>both</explicit_ssl_logintype>",
            "<explicit_ssl_logintype>regular</explicit_ssl_logintype>"),
        user_xml("sslonly", folder, "{clear}pw").replace(
            "<explicit_ssl_logintype>both</explicit_ssl_logintype>",
            "<explicit_ssl_logintype>ssl</explicit_ssl_logintype>"),
    ]
    home = ssl_home("explicit_ssl")
    conf = (home / "zorad.xml").read_text()
    (home / "zorad.xml").write_text(conf.replace("</nogroup>", "".join(users) + "</nogroup>"))
    engine = start_engine(home)

    def login(user, secure):
        ftp = explicit_client(engine.port) if secure else TlsFtp(engine.port)
        with ftp:
            if not secure:
                assert ftp.reply() == GREETING
            asked = ftp.command(f"USER {user}")
            return asked, ftp.command("PASS pw")

    log_in_over_tls = "530 Log in over TLS: send AUTH SSL, then USER."
    assert login("plainonly", secure=False)[1].startswith("230 ")
    assert login("plainonly", secure=True)[1].startswith("530 ")
    # No password of an SSL-only account is asked for in plain text, and an
    # unknown name is answered alike; one sent anyway is refused unread.
    assert login("sslonly", secure=False) == (log_in_over_tls, "530 Login or password incorrect.")
    assert login("nobody", secure=False) == (log_in_over_tls, "530 Login or password incorrect.")
    assert login("sslonly", secure=True)[1].startswith("230 ")
    log = (home / "server.log").read_text()
    for name in ("sslonly", "nobody"):
        assert re.search(rf"\(127\.0\.0\.1\) > login of {name} refused: USER was answered to log in over TLS, "
                         r"the password was not checked", log), log
    assert "login of plainonly refused: it logs in only without TLS" in log, log


# --- The secure commands by server type and SSL state ---------------------------------

SECURE_COMMANDS = ["AUTH TLS", "AUTH ssl", "ADAT x", "PBSZ 0", "PROT P", "PROT C", "PROT S", "CCC"]

EXPECTED = {
    # (server type, secured): replies in the order of SECURE_COMMANDS
    ("regular", False): [UNKNOWN] * 8,
    ("explicit_ssl", False): [NOT_UNDERSTOOD, AUTH_OK, NOT_NEEDED, FIRST_ESTABLISH, FIRST_ESTABLISH,
                              FIRST_ESTABLISH, FIRST_ESTABLISH, CCC_OK],
    ("explicit_ssl", True): [ALREADY_534, ALREADY_534, ALREADY_503, PBSZ_0, PROT_P, PROT_C, BAD_LEVEL,
                             CCC_REFUSED],
    ("implicit_ssl", True): [UNKNOWN, UNKNOWN, UNKNOWN, PBSZ_0, PROT_P, PROT_C, BAD_LEVEL, UNKNOWN],
}


def open_client(server_type, secured, port):
    if server_type == "implicit_ssl":
        return implicit_client(port)
    if secured:
        return explicit_client(port)
    ftp = TlsFtp(port)
    assert ftp.reply() == GREETING
    return ftp


@pytest.mark.parametrize("server_type,secured", list(EXPECTED))
@pytest.mark.parametrize("logged_in", [False, True])
def test_secure_command_table(ssl_home, start_engine, server_type, secured, logged_in):
    engine = start_engine(ssl_home(server_type, with_cert=server_type != "regular"))
    for command, expected in zip(SECURE_COMMANDS, EXPECTED[(server_type, secured)]):
        # A fresh connection per command: an accepted AUTH changes the state.
        with open_client(server_type, secured, engine.port) as ftp:
            if logged_in:
                assert ftp.command("USER bob").startswith("331 ")
                assert ftp.command("PASS Secret1").startswith("230 ")
            assert ftp.command(command) == expected, command
            if expected == CCC_REFUSED:
                # The connection stays protected.
                assert isinstance(ftp.sock, ssl.SSLSocket)
                assert ftp.command("NOOP") == "200 NOOP command okay."


# --- The certificate at server start ------------------------------------------------


def engine_listens(engine):
    """Whether the engine process itself holds a listening socket on its
    port: a connection test would also meet whatever else of a busy machine
    happens to listen there."""
    shown = subprocess.run(["ss", "-Htlnp", f"sport = :{engine.port}"],
                           capture_output=True, text=True, timeout=30).stdout
    return f"pid={engine.process.pid}," in shown


@pytest.mark.parametrize("fault", ["missing", "wrong pass phrase", "foreign key"])
def test_ssl_server_without_a_usable_certificate_does_not_start(ssl_home, start_engine, tmp_path, cert_pem, fault):
    home = ssl_home("implicit_ssl", with_cert=False)
    if fault == "wrong pass phrase":
        (home / "cert.pass").write_text("not the phrase\n")
        install_cert_pem(cert_pem, home)
    elif fault == "foreign key":
        other = make_cert_pem(tmp_path / "other")
        text = other.read_text()
        key = text[: text.index("-----BEGIN CERTIFICATE-----")]
        (home / "cert.pem").write_text(key + certificate_pem(cert_pem))
    engine = start_engine(home, wait=False)
    # The refusal is written once the start was tried: wait for it rather
    # than for a time, which a busy machine may not keep.
    deadline = time.monotonic() + 30
    while not [line for line in engine.error_log() if "not started" in line and str(home / "cert.pem") in line]:
        assert time.monotonic() < deadline, engine.error_log()
        time.sleep(0.05)
    assert not engine_listens(engine)
    assert engine.running()
    engine.stop()

    # Mended, the next start serves.
    (home / "cert.pass").unlink(missing_ok=True)
    install_cert_pem(cert_pem, home)
    engine = start_engine(home)
    with implicit_client(engine.port) as ftp:
        assert ftp.command("NOOP") == "200 NOOP command okay."


def test_pass_phrase_from_cert_pass(ssl_home, start_engine, tmp_path):
    home = ssl_home("explicit_ssl", with_cert=False)
    (home / "cert.pass").write_text("another phrase\n")
    make_cert_pem(home, pass_phrase="another phrase")
    engine = start_engine(home)
    with explicit_client(engine.port) as ftp:
        assert ftp.command("NOOP") == "200 NOOP command okay."


def test_an_ssl_type_no_longer_offered_serves_tls_and_logs_once(ssl_home, start_engine):
    engine = start_engine(ssl_home("implicit_ssl", server_conf={"ssl_type": "TLSv1"}))
    with implicit_client(engine.port) as ftp:
        assert ftp.sock.version() in ("TLSv1.2", "TLSv1.3")
    lines = [line for line in engine.error_log() if "ssl_type" in line]
    assert lines == ["ssl_type TLSv1 is no longer offered by the TLS library, serving its TLS versions instead"]
    assert "<ssl_type>TLSv1</ssl_type>" in (engine.home / "zorad.xml").read_text()


def test_lftp_with_auth_ssl_logs_in_over_gnutls(explicit):
    settings = "set ssl:verify-certificate no; set ftp:ssl-force yes; set ftp:ssl-auth SSL; set net:max-retries 1;"
    result = subprocess.run(
        ["lftp", "-d", "-c", settings + f" open -u bob,Secret1 -p {explicit.port} 127.0.0.1; quote SYST"],
        capture_output=True, text=True, timeout=30)
    output = result.stdout + result.stderr
    assert "<--- " + AUTH_OK in output
    assert "<--- 230 User bob logged in." in output
    assert "215 UNIX Type: L8" in output
