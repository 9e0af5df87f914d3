"""Protected (TLS) data connections end to end: listings, downloads and
uploads after PROT P with curl (explicit and implicit), lftp (GnuTLS) and
Python's ftplib, session resumption by the clients that use it, PROT C in
clear, and the ends that are not clean (ABOR, a reset upload, a client
that does not speak TLS on a protected channel). Every client call is
bounded; none of them may wait for a time-out to finish."""

import datetime
import ftplib
import hashlib
import io
import os
import re
import socket
import ssl
import subprocess
import time

import pytest

from tls_cert import install_cert_pem, make_cert_pem
from zora_engine import user_xml

PASSWORD = "Secret1"
MIB = 1 << 20
AUTH_OK = "234 AUTH command successful. Initializing SSL connection."
PROT_P = "200 PBSZ command successful. Using private data connection."
PROT_C = "200 PBSZ command successful. Using clear data connection."
DONE = "226 Transfer complete."
NOT_RESUMED = "425 Data connection refused: it must resume this control connection's TLS session."
# Client time-outs: a client left waiting fails its test.
QUICK = 30
# A transfer that ends cleanly is answered at once. A client that waited
# for the server to close the socket after a close-notify (which happens
# 5 s later) would show a pause that long between two lines of its trace;
# the whole run may take longer on a busy machine, a single pause does not.
NO_WAIT = 4
CURL_STAMP = (re.compile(r"^(\d\d:\d\d:\d\d\.\d{6}) ", re.M), "%H:%M:%S.%f")
LFTP_STAMP = (re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ", re.M), "%Y-%m-%d %H:%M:%S")


def longest_pause(trace, stamp):
    """The longest time, in seconds, between two consecutive time-stamped
    lines of a client's trace."""
    pattern, layout = stamp
    times = [datetime.datetime.strptime(m.group(1), layout) for m in pattern.finditer(trace)]
    assert len(times) > 1, trace
    return max((later - earlier).total_seconds() for earlier, later in zip(times, times[1:]))


def md5(data):
    return hashlib.md5(data).hexdigest()


@pytest.fixture(scope="module")
def cert_pem(tmp_path_factory):
    return make_cert_pem(tmp_path_factory.mktemp("certificate"))


@pytest.fixture
def ftps(engine_home, start_engine, tmp_path, cert_pem):
    """Starts a server of |server_type| with bob (all rights on his home,
    which holds hello.txt, empty.bin and data.bin of 3 MiB and a bit) and
    tiny (uploads of at most 1000 bytes)."""
    def start(server_type, server_conf=None):
        bob = tmp_path / "bob"
        bob.mkdir()
        (bob / "hello.txt").write_bytes(b"hello world\n")
        (bob / "empty.bin").write_bytes(b"")
        (bob / "data.bin").write_bytes(os.urandom(3 * MIB + 4321))
        small = tmp_path / "small"
        small.mkdir()
        users = [
            user_xml("bob", bob, "{clear}" + PASSWORD, rights="RWDALMI"),
            user_xml("tiny", small, "{clear}" + PASSWORD, rights="RWDALMI",
                     extra="<maxuploadfilesize>1000</maxuploadfilesize>\n"),
        ]
        conf = {"type": server_type}
        conf.update(server_conf or {})
        home = engine_home(users=users, server_conf=conf)
        install_cert_pem(cert_pem, home)
        engine = start_engine(home)
        engine.bob = bob
        engine.small = small
        return engine
    return start


def client_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def ftp_tls(port, user="bob", prot_p=True, source=None):
    """ftplib.FTP_TLS logged in after AUTH SSL (its auth() asks for TLS,
    which this server does not offer), with PROT P unless told not to;
    from the loopback address |source| when given."""
    ftp = ftplib.FTP_TLS(context=client_context(), timeout=QUICK)
    ftp.connect("127.0.0.1", port, source_address=(source, 0) if source else None)
    assert ftp.voidcmd("AUTH SSL") == AUTH_OK
    ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname=ftp.host)
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    ftp.login(user, PASSWORD)
    if prot_p:
        assert ftp.prot_p() == PROT_P
    return ftp


def run(args, timeout=60, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=timeout, check=False, **kwargs)


def curl(url, *options):
    result = run(["curl", "--silent", "--show-error", "--verbose", "--trace-time", "--insecure",
                  "--max-time", str(QUICK), "--user", f"bob:{PASSWORD}", *options, url])
    result.pause = longest_pause(result.stderr.decode(errors="replace"), CURL_STAMP)
    return result


# --- curl ------------------------------------------------------------------------

CURL_MODES = {
    # server type: (URL scheme, options)
    "explicit_ssl": ("ftp", ["--ssl-reqd"]),
    "implicit_ssl": ("ftps", []),
}


@pytest.mark.parametrize("server_type", list(CURL_MODES))
def test_curl_lists_downloads_and_uploads_over_tls(ftps, tmp_path, server_type):
    engine = ftps(server_type)
    scheme, options = CURL_MODES[server_type]
    url = f"{scheme}://127.0.0.1:{engine.port}/"

    listing = curl(url, *options, "--list-only")
    assert listing.returncode == 0, listing.stderr
    assert sorted(listing.stdout.split()) == [b"data.bin", b"empty.bin", b"hello.txt"]
    assert b"< " + PROT_P.encode() in listing.stderr
    assert listing.pause < NO_WAIT

    for name in ("data.bin", "empty.bin"):
        target = tmp_path / ("got-" + name)
        result = curl(url + name, *options, "-o", str(target))
        assert result.returncode == 0, result.stderr
        assert b"< " + DONE.encode() in result.stderr
        assert md5(target.read_bytes()) == md5((engine.bob / name).read_bytes()), name
        assert result.pause < NO_WAIT

    for name, size in (("up-big.bin", 3 * MIB + 1), ("up-empty.bin", 0)):
        source = tmp_path / name
        source.write_bytes(os.urandom(size))
        result = curl(url + name, *options, "-T", str(source))
        assert result.returncode == 0, result.stderr
        assert b"< " + DONE.encode() in result.stderr
        assert md5((engine.bob / name).read_bytes()) == md5(source.read_bytes()), name
        assert result.pause < NO_WAIT


def test_curl_resumes_the_control_session_on_the_data_connection(ftps):
    engine = ftps("explicit_ssl")
    result = curl(f"ftp://127.0.0.1:{engine.port}/hello.txt", "--ssl-reqd")
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"hello world\n"
    assert b"SSL re-using session ID" in result.stderr or b"SSL reusing session" in result.stderr, result.stderr


class ResumingFtp(ftplib.FTP_TLS):
    """ftplib that resumes a session on its data connections: its own
    control connection's, or |session_of|'s when set (ftplib itself makes
    a fresh handshake on each)."""
    session_of = None
    resumed = None  # whether the last data connection's handshake resumed

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        session = (self.session_of or self.sock).session
        conn = self.context.wrap_socket(conn, server_hostname=self.host, session=session)
        self.resumed = conn.session_reused
        return conn, size


def resuming_ftp(port, context):
    ftp = ResumingFtp(context=context, timeout=QUICK)
    ftp.connect("127.0.0.1", port)
    assert ftp.voidcmd("AUTH SSL") == AUTH_OK
    ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname=ftp.host)
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    ftp.login("bob", PASSWORD)
    assert ftp.prot_p() == PROT_P
    return ftp


def download(ftp, name="hello.txt"):
    got = io.BytesIO()
    try:
        return ftp.retrbinary(f"RETR {name}", got.write), got.getvalue()
    except (ftplib.error_temp, ftplib.error_perm, ssl.SSLError, OSError) as refused:
        return str(refused), got.getvalue()


def test_required_session_reuse_serves_the_control_connections_own_client_alone(ftps):
    engine = ftps("explicit_ssl", {"ssl_reuse": "1"})
    # One client program: both its control connections hold sessions of one
    # context, so either may offer the other's.
    context = client_context()
    own, other, fresh = resuming_ftp(engine.port, context), resuming_ftp(engine.port, context), ftp_tls(engine.port)
    try:
        # The client that resumes its control connection's session.
        assert download(own) == (DONE, b"hello world\n")
        assert own.resumed
        # Another connection's session (resumed all the same), and a fresh
        # handshake: nothing.
        other.session_of = own.sock
        for ftp in (other, fresh):
            reply, data = download(ftp)
            assert (reply, data) == (NOT_RESUMED, b"")
            assert ftp.voidcmd("NOOP").startswith("200")  # the session goes on
        assert other.resumed
        assert download(own) == (DONE, b"hello world\n")
    finally:
        for ftp in (own, other, fresh):
            ftp.close()
    # The administrator reads why, with the client.
    refusals = [line for line in engine.error_log() if line.startswith("TLS data connection refused: ")]
    assert len(refusals) == 2, engine.error_log()
    for line, why in zip(refusals, ("it resumed the TLS session of another control connection",
                                    "it made a new TLS session instead of resuming its control connection's")):
        assert re.fullmatch(rf"TLS data connection refused: client 127\.0\.0\.1, connection \d+ \(bob\): {why}, "
                            r"and <ssl_reuse>1</ssl_reuse> requires its own", line), line
    # lftp and curl resume: served.
    result = run(["lftp", "-c", f"{LFTP_TLS} open -u bob,{PASSWORD} -p {engine.port} 127.0.0.1; cat hello.txt"])
    assert (result.returncode, result.stdout) == (0, b"hello world\n"), result.stderr
    result = curl(f"ftp://127.0.0.1:{engine.port}/hello.txt", "--ssl-reqd")
    assert (result.returncode, result.stdout) == (0, b"hello world\n"), result.stderr


def test_refused_data_connections_are_told_within_each_clients_share_of_ftpd_log(ftps):
    # A client that never resumes, refused again and again, fills its own
    # share of ftpd.log (32 KiB at once), not the share of another client.
    engine = ftps("explicit_ssl", {"ssl_reuse": "1"})
    flood = ftp_tls(engine.port, source="127.0.0.2")
    refusals = 300  # some 50 KiB of lines
    try:
        for _ in range(refusals):
            assert download(flood) == (NOT_RESUMED, b"")
    finally:
        flood.close()
    told = [line for line in engine.error_log() if "client 127.0.0.2," in line]
    assert 100 < len(told) < refusals and sum(len(line) for line in told) <= 32 * 1024, len(told)
    other = ftp_tls(engine.port, source="127.0.0.3")
    try:
        assert download(other) == (NOT_RESUMED, b"")
    finally:
        other.close()
    assert any("client 127.0.0.3," in line for line in engine.error_log()), engine.error_log()[-3:]
    # The skipped refusals are counted and told.
    assert engine.stop() == 0
    assert any(re.match(r"skipped \d+ lines of TLS data connections of 127\.0\.0\.2", line)
               for line in engine.error_log()), engine.error_log()[-5:]


# --- lftp (GnuTLS) -------------------------------------------------------------------

LFTP_TLS = ("set ssl:verify-certificate no; set ftp:ssl-auth SSL; set ftp:ssl-force yes; "
            "set ftp:ssl-protect-data yes; set ftp:ssl-protect-list yes; "
            "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 10;")


@pytest.mark.parametrize("passive", ["on", "off"])
def test_lftp_lists_gets_and_puts_over_tls(ftps, tmp_path, passive):
    engine = ftps("explicit_ssl")
    source = tmp_path / "local.bin"
    source.write_bytes(os.urandom(2 * MIB + 7))
    result = run(["lftp", "-c", "debug -t 9;" + LFTP_TLS + f" set ftp:passive-mode {passive};"
                  f" open -u bob,{PASSWORD} -p {engine.port} 127.0.0.1; cls -1 --sort=name;"
                  f" get data.bin -o got.bin; get empty.bin -o got-empty.bin; put {source} -o up.bin"],
                 cwd=tmp_path)
    output = (result.stdout + result.stderr).decode(errors="replace")
    assert result.returncode == 0, output
    # Five data connections, none waiting. lftp stamps whole seconds: a wait
    # of 5 s shows as 5 or more, a busy machine's 3.2 s pause may show as 4.
    assert longest_pause(output, LFTP_STAMP) < NO_WAIT + 1
    assert "<--- " + PROT_P in output
    assert result.stdout.split()[:3] == [b"data.bin", b"empty.bin", b"hello.txt"]
    assert md5((tmp_path / "got.bin").read_bytes()) == md5((engine.bob / "data.bin").read_bytes())
    assert (tmp_path / "got-empty.bin").read_bytes() == b""
    assert md5((engine.bob / "up.bin").read_bytes()) == md5(source.read_bytes())


# --- ftplib --------------------------------------------------------------------------


def test_ftplib_prot_p_transfers_end_without_waiting(ftps):
    engine = ftps("explicit_ssl")
    payload = os.urandom(3 * MIB + 11)
    with ftp_tls(engine.port) as ftp:
        def timed(call, *args, **kwargs):
            started = time.monotonic()
            reply = call(*args, **kwargs)
            assert time.monotonic() - started < NO_WAIT, (call.__name__, args)
            return reply

        # storbinary unwraps the data connection: the server must answer
        # the client's close-notify for it to return.
        assert timed(ftp.storbinary, "STOR up.bin", io.BytesIO(payload), blocksize=MIB) == DONE
        assert timed(ftp.storbinary, "STOR nothing.bin", io.BytesIO(b"")) == DONE
        received = bytearray()
        assert timed(ftp.retrbinary, "RETR up.bin", received.extend) == DONE
        empty = bytearray()
        assert timed(ftp.retrbinary, "RETR empty.bin", empty.extend) == DONE
        lines = []
        assert timed(ftp.retrlines, "LIST", lines.append) == DONE
        assert timed(ftp.nlst) == ["data.bin", "empty.bin", "hello.txt", "nothing.bin", "up.bin"]
    assert received == payload and empty == b""
    assert (engine.bob / "up.bin").read_bytes() == payload
    assert (engine.bob / "nothing.bin").read_bytes() == b""
    assert any(line.endswith(" up.bin") and f" {len(payload)} " in line for line in lines), lines


def test_ftplib_active_mode_data_connection_over_tls(ftps):
    # The server connects, yet the client starts the handshake.
    engine = ftps("implicit_ssl")
    ftp = ftplib.FTP_TLS(context=client_context(), timeout=QUICK)
    ftp.host = "127.0.0.1"
    ftp.sock = client_context().wrap_socket(socket.create_connection(("127.0.0.1", engine.port), QUICK))
    ftp.af = ftp.sock.family
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    ftp.welcome = ftp.getresp()
    with ftp:
        ftp.login("bob", PASSWORD)
        ftp.prot_p()
        ftp.set_pasv(False)
        received = bytearray()
        assert ftp.retrbinary("RETR data.bin", received.extend) == DONE
        assert ftp.storbinary("STOR back.bin", io.BytesIO(bytes(received))) == DONE
    assert md5((engine.bob / "back.bin").read_bytes()) == md5((engine.bob / "data.bin").read_bytes())


def test_data_is_protected_without_prot_and_clear_after_prot_c(ftps):
    engine = ftps("explicit_ssl")
    with ftp_tls(engine.port, prot_p=False) as ftp:
        # A secured control connection protects its data from the start.
        ftp.sendcmd("TYPE I")
        conn = client_context().wrap_socket(ftp.transfercmd("RETR hello.txt"))
        with conn:
            assert conn.recv(100) == b"hello world\n"
            conn.unwrap()
        assert ftp.voidresp() == DONE
        assert ftp.prot_c() == PROT_C
        conn = ftp.transfercmd("RETR hello.txt")
        assert not isinstance(conn, ssl.SSLSocket)
        with conn:
            assert conn.recv(100) == b"hello world\n"
        assert ftp.voidresp() == DONE
        # And PROT P again protects the next one.
        assert ftp.prot_p() == PROT_P
        data = bytearray()
        assert ftp.retrbinary("RETR hello.txt", data.extend) == DONE
        assert data == b"hello world\n"


def test_protected_data_never_goes_out_in_clear(ftps):
    """A client that speaks no TLS on a protected data connection gets no
    byte of the file and a transfer that failed."""
    engine = ftps("explicit_ssl")
    (engine.bob / "secret.txt").write_bytes(b"TOPSECRET")
    with ftp_tls(engine.port) as ftp:
        ftp.sendcmd("TYPE I")
        host, port = ftplib.parse227(ftp.sendcmd("PASV"))
        with socket.create_connection((host, port), QUICK) as conn:
            assert ftp.sendcmd("RETR secret.txt").startswith("150 ")
            conn.settimeout(QUICK)
            conn.sendall(b"GET / HTTP/1.0\r\n\r\n")
            received = b""
            try:
                while chunk := conn.recv(4096):
                    received += chunk
            except ConnectionResetError:
                pass
        assert b"TOPSECRET" not in received
        reply = ftp.getmultiline()
        assert reply.startswith("426 "), reply


def test_upload_limits_hold_on_protected_transfers(ftps):
    engine = ftps("explicit_ssl")
    with ftp_tls(engine.port, user="tiny") as ftp:
        ftp.sendcmd("TYPE I")
        conn = ftp.transfercmd("STOR big.bin")
        try:
            conn.sendall(os.urandom(64 * 1024))
        except OSError:
            pass  # the server stopped reading at the first block
        conn.close()
        assert ftp.getmultiline() == "426 File size too large."
        # The control connection goes on.
        assert ftp.sendcmd("NOOP").startswith("200 ")
        assert ftp.storbinary("STOR small.bin", io.BytesIO(b"x" * 500)) == DONE
    assert (engine.small / "small.bin").read_bytes() == b"x" * 500


# --- Ends that are not clean ---------------------------------------------------------


def test_abor_during_a_protected_download(ftps):
    engine = ftps("explicit_ssl")
    (engine.bob / "big.bin").write_bytes(os.urandom(64 * MIB))
    with ftp_tls(engine.port) as ftp:
        ftp.sendcmd("TYPE I")
        conn = ftp.transfercmd("RETR big.bin")
        assert len(conn.recv(65536)) > 0
        assert ftp.abort() == "426 Transfer aborted.  Data connection closed."
        assert ftp.getline() == "226 ABOR command successful."
        conn.close()
        assert ftp.sendcmd("NOOP").startswith("200 ")
        # The next protected transfer runs as usual.
        data = bytearray()
        assert ftp.retrbinary("RETR hello.txt", data.extend) == DONE
        assert data == b"hello world\n"


# --- Big folders ------------------------------------------------------------------

BIG_ENTRIES = 6000


def big_folder(engine):
    """A folder big enough that its listing is sent while it is still being
    read from the disk."""
    big = engine.bob / "big"
    big.mkdir()
    for i in range(BIG_ENTRIES):
        (big / f"entry-{i:05d}-with-a-fairly-long-name.txt").write_bytes(b"x" * (i % 7))
    return sorted(p.name for p in big.iterdir())


def test_a_big_folder_lists_whole_and_in_order_clear_and_protected(ftps):
    engine = ftps("explicit_ssl")
    names = big_folder(engine)
    listings = {}
    for prot_p in (False, True):
        with ftp_tls(engine.port, prot_p=prot_p) as ftp:
            if not prot_p:
                assert ftp.prot_c() == PROT_C
            lines = []
            assert ftp.retrlines("LIST big", lines.append) == DONE
            listings[prot_p] = lines
    assert listings[True] == listings[False]
    assert [line.split(None, 8)[8] for line in listings[True]] == [".", ".."] + names
    result = curl(f"ftp://127.0.0.1:{engine.port}/big/", "--ssl-reqd", "--list-only")
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode().splitlines() == names


def test_abor_during_a_big_listing_leaves_the_session_usable(ftps):
    engine = ftps("explicit_ssl")
    big_folder(engine)
    for prot_p in (False, True):
        with ftp_tls(engine.port, prot_p=prot_p) as ftp:
            if not prot_p:
                assert ftp.prot_c() == PROT_C
            conn = ftp.transfercmd("LIST big")
            assert len(conn.recv(4096)) > 0
            # Aborted while the listing is still going out (426), or just
            # after its last byte (the transfer's own 226): either way ABOR
            # is answered next, in order.
            assert ftp.abort() in ("426 Transfer aborted.  Data connection closed.", DONE)
            assert ftp.getline() == "226 ABOR command successful."
            conn.close()
            assert ftp.sendcmd("NOOP").startswith("200 ")
            lines = []
            assert ftp.retrlines("LIST big", lines.append) == DONE
            assert len(lines) == BIG_ENTRIES + 2


def test_a_protected_upload_cut_by_a_reset_is_not_answered_226(ftps):
    engine = ftps("explicit_ssl")
    with ftp_tls(engine.port) as ftp:
        ftp.sendcmd("TYPE I")
        conn = ftp.transfercmd("STOR cut.bin")
        conn.sendall(os.urandom(256 * 1024))
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        conn.close()  # a reset, no close-notify
        reply = ftp.getmultiline()
        assert reply.startswith("426 "), reply
        assert ftp.sendcmd("NOOP").startswith("200 ")
