"""Data connections end to end: passive and active listings, downloads and
uploads, resumes, ABOR, the data-peer checks and the upload limits, with
ftplib, curl, lftp and wget against the real program on loopback."""

import ftplib
import hashlib
import os
import shutil
import socket
import subprocess
import time

import pytest

from ftp_raw import RawFtp
from zora_engine import user_xml

PASSWORD = "Secret1"
MIB = 1 << 20
CLIENT_TIMEOUT = 120


def md5_file(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def md5_zeros(size):
    digest = hashlib.md5()
    block = bytes(MIB)
    while size > 0:
        digest.update(block[: min(size, MIB)])
        size -= MIB
    return digest.hexdigest()


@pytest.fixture
def site(engine_home, start_engine, tmp_path):
    """bob may read, write, append, delete and list below his home; tiny has
    an upload size limit and deletes partial files; quota a disk quota."""
    bob = tmp_path / "bob"
    bob.mkdir()
    (bob / "hello.txt").write_text("hello world\n")
    (bob / "empty.bin").write_bytes(b"")
    (bob / "sub").mkdir()
    small = tmp_path / "small"
    small.mkdir()
    users = [
        user_xml("bob", bob, "{clear}" + PASSWORD, rights="RWDALMI"),
        user_xml("tiny", small, "{clear}" + PASSWORD, rights="RWDALMI",
                 extra="<maxuploadfilesize>1000</maxuploadfilesize>\n<delpartialfile>1</delpartialfile>\n"),
        user_xml("quota", small, "{clear}" + PASSWORD, rights="RWDALMI",
                 extra="<diskquota><enable>1</enable><maxquota>2000</maxquota></diskquota>\n"),
    ]
    engine = start_engine(engine_home(users=users))
    engine.bob = bob
    engine.small = small
    engine.url = f"ftp://bob:{PASSWORD}@127.0.0.1:{engine.port}"
    return engine


def login(port, user="bob", passive=True):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
    ftp.login(user, PASSWORD)
    ftp.set_pasv(passive)
    return ftp


def run(args, timeout=CLIENT_TIMEOUT, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=timeout, check=False, **kwargs)


def lftp(site, script, cwd=None):
    return run(["lftp", "-c", f"set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
                f"set ftp:ssl-allow no; open -u bob,{PASSWORD} ftp://127.0.0.1:{site.port}; {script}"], cwd=cwd)


# --- Listings ---------------------------------------------------------------------

@pytest.mark.parametrize("passive", [True, False])
def test_ftplib_parses_listings(site, passive):
    with login(site.port, passive=passive) as ftp:
        lines = []
        ftp.retrlines("LIST", lines.append)
        names = {line.split(None, 8)[-1] for line in lines}
        assert {"hello.txt", "empty.bin", "sub", ".", ".."} <= names
        hello = next(line for line in lines if line.endswith(" hello.txt"))
        assert hello.startswith("-rw-rw-rw-   1 user     group            12 ")
        assert sorted(ftp.nlst()) == ["empty.bin", "hello.txt"]


@pytest.mark.parametrize("active", [False, True])
def test_curl_parses_listings(site, active):
    extra = ["-P", "127.0.0.1", "--disable-eprt"] if active else ["--disable-epsv"]
    listing = run(["curl", "-sS", "--max-time", "60", *extra, site.url + "/"])
    assert listing.returncode == 0, listing.stderr
    # curl lists in ASCII type and ends lines the local way.
    assert b" hello.txt\n" in listing.stdout.replace(b"\r\n", b"\n")
    names = run(["curl", "-sS", "--max-time", "60", "--list-only", *extra, site.url + "/"])
    assert sorted(names.stdout.split()) == [b"empty.bin", b"hello.txt"]


@pytest.mark.parametrize("passive", ["on", "off"])
def test_lftp_parses_listings(site, passive):
    result = lftp(site, f"set ftp:passive-mode {passive}; cls -1 --sort=name; cls -l sub")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[:3] == [b"empty.bin", b"hello.txt", b"sub/"]


@pytest.mark.skipif(shutil.which("wget") is None, reason="wget is not installed")
def test_wget_parses_the_listing_and_downloads(site, tmp_path):
    result = run(["wget", "-q", "--no-remove-listing", "-P", str(tmp_path / "w"), site.url + "/hello.txt",
                  site.url + "/"], cwd=tmp_path)
    assert (tmp_path / "w" / "hello.txt").read_text() == "hello world\n"
    assert b"hello.txt" in (tmp_path / "w" / "index.html").read_bytes(), result.stderr


# --- Downloads and uploads ----------------------------------------------------------

@pytest.mark.parametrize("size", [0, 100 * MIB])
def test_downloads_and_uploads_keep_every_byte(site, tmp_path, size):
    source = site.bob / "data.bin"
    source.write_bytes(os.urandom(size))
    expected = md5_file(source)
    # Downloads by the three clients.
    with login(site.port) as ftp, open(tmp_path / "ftplib.bin", "wb") as out:
        ftp.retrbinary("RETR data.bin", out.write, blocksize=MIB)
    assert run(["curl", "-sS", "--max-time", "100", "-o", str(tmp_path / "curl.bin"),
                site.url + "/data.bin"]).returncode == 0
    assert lftp(site, "get data.bin -o lftp.bin", cwd=tmp_path).returncode == 0
    for name in ("ftplib.bin", "curl.bin", "lftp.bin"):
        assert md5_file(tmp_path / name) == expected, name
    # Uploads by the three clients.
    with login(site.port) as ftp, open(source, "rb") as f:
        assert ftp.storbinary("STOR up_ftplib.bin", f, blocksize=MIB).startswith("226 ")
    assert run(["curl", "-sS", "--max-time", "100", "-T", str(source), site.url + "/up_curl.bin"]).returncode == 0
    assert lftp(site, f"put {source} -o up_lftp.bin").returncode == 0
    for name in ("up_ftplib.bin", "up_curl.bin", "up_lftp.bin"):
        assert md5_file(site.bob / name) == expected, name


def test_sparse_five_gib_download(site):
    size = 5 << 30
    with open(site.bob / "sparse.bin", "wb") as f:
        f.truncate(size)
    digest = hashlib.md5()
    count = [0]

    def take(block):
        digest.update(block)
        count[0] += len(block)

    start = time.monotonic()
    with login(site.port) as ftp:
        assert ftp.retrbinary("RETR sparse.bin", take, blocksize=4 * MIB).startswith("226 ")
    print(f"5 GiB sparse download: {time.monotonic() - start:.1f} s")
    assert count[0] == size
    assert digest.hexdigest() == md5_zeros(size)


def test_resumes_give_identical_files(site, tmp_path):
    source = site.bob / "resume.bin"
    source.write_bytes(os.urandom(3 * MIB + 17))
    # curl -C - continues a partial download.
    partial = tmp_path / "curl.bin"
    partial.write_bytes(source.read_bytes()[: MIB + 5])
    assert run(["curl", "-sS", "-C", "-", "-o", str(partial), site.url + "/resume.bin"]).returncode == 0
    assert md5_file(partial) == md5_file(source)
    # lftp put -c continues a partial upload.
    local = tmp_path / "local.bin"
    local.write_bytes(source.read_bytes())
    (site.bob / "remote.bin").write_bytes(source.read_bytes()[:2 * MIB])
    result = lftp(site, f"put -c {local} -o remote.bin")
    assert result.returncode == 0, result.stderr
    assert md5_file(site.bob / "remote.bin") == md5_file(source)


def test_rest_applies_to_the_next_transfer_only(site):
    with login(site.port) as ftp:
        assert ftp.sendcmd("REST 6").startswith("350 ")
        data = []
        ftp.retrbinary("RETR hello.txt", data.append)
        assert b"".join(data) == b"world\n"
        data.clear()
        ftp.retrbinary("RETR hello.txt", data.append)
        assert b"".join(data) == b"hello world\n"


def test_rest_before_stor_writes_in_place(site):
    (site.bob / "place.txt").write_bytes(b"0123456789")
    with login(site.port) as ftp:
        ftp.sendcmd("REST 4")
        ftp.storbinary("STOR place.txt", __import__("io").BytesIO(b"XY"))
    assert (site.bob / "place.txt").read_bytes() == b"0123XY6789"


def test_appe_appends(site):
    with login(site.port) as ftp:
        import io
        assert ftp.storbinary("APPE hello.txt", io.BytesIO(b"more\n")).startswith("226 ")
    assert (site.bob / "hello.txt").read_text() == "hello world\nmore\n"


# --- Ends that are not clean --------------------------------------------------------

def test_abor_during_a_download_answers_twice_and_counts_nothing(site):
    (site.bob / "big.bin").write_bytes(os.urandom(64 * MIB))
    with login(site.port) as ftp:
        ftp.sendcmd("TYPE I")
        conn = ftp.transfercmd("RETR big.bin")
        assert len(conn.recv(65536)) > 0
        assert ftp.abort() == "426 Transfer aborted.  Data connection closed."
        assert ftp.getline() == "226 ABOR command successful."
        conn.close()
        # The next reply belongs to the next command: nothing else was sent.
        assert ftp.sendcmd("NOOP").startswith("200 ")


def test_after_abor_during_an_upload_its_file_is_free_for_the_next_command(site):
    block = os.urandom(256 * 1024)
    with login(site.port) as ftp:
        ftp.sendcmd("TYPE I")
        for round in range(40):
            conn = ftp.transfercmd(f"STOR part{round}.bin")
            conn.sendall(block)
            assert ftp.abort() == "426 Transfer aborted.  Data connection closed."
            assert ftp.getline() == "226 ABOR command successful."
            conn.close()
            # Removed at once, as a client that gives up an upload does.
            try:
                assert ftp.delete(f"part{round}.bin").startswith("250 ")
            except ftplib.error_perm as refused:
                assert "No such file" in str(refused)  # the ABOR overtook the file's opening


def test_a_failing_download_is_not_answered_226(site):
    (site.bob / "big.bin").write_bytes(os.urandom(64 * MIB))
    with login(site.port) as ftp:
        conn = ftp.transfercmd("RETR big.bin")
        conn.recv(1024)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        conn.close()  # reset in the middle of the download
        reply = ftp.getmultiline()
        assert reply.startswith("426 "), reply


def test_port_to_another_address_is_refused_without_fxp(site):
    listener = socket.socket()
    listener.bind(("127.0.0.2", 0))
    listener.listen(1)
    listener.settimeout(1)
    port = listener.getsockname()[1]
    with RawFtp(site.port) as ftp:
        ftp.reply()
        ftp.command("USER bob")
        assert ftp.command(f"PASS {PASSWORD}").startswith("230 ")
        assert ftp.command(f"PORT 127,0,0,2,{port >> 8},{port & 255}") == "200 Port command successful."
        assert ftp.command("LIST").startswith("150 ")
        assert ftp.reply() == "425 Server to server transfer not allowed."
        with pytest.raises(socket.timeout):
            listener.accept()
        # A privileged port of the client itself is refused too, as a data
        # connection that cannot be made: it is no server-to-server transfer.
        assert ftp.command("PORT 127,0,0,1,0,21").startswith("200 ")
        assert ftp.command("LIST").startswith("150 ")
        assert ftp.reply() == "426 Can't open data connection or connection closed, transfer aborted."
    listener.close()


def test_a_foreign_passive_peer_is_dropped_and_the_client_served(site):
    with RawFtp(site.port) as ftp:
        ftp.reply()
        ftp.command("USER bob")
        ftp.command(f"PASS {PASSWORD}")
        reply = ftp.command("PASV")
        fields = reply[reply.index("(") + 1: reply.index(")")].split(",")
        port = int(fields[4]) * 256 + int(fields[5])
        intruder = socket.socket()
        intruder.bind(("127.0.0.2", 0))
        intruder.connect(("127.0.0.1", port))
        client = socket.create_connection(("127.0.0.1", port), timeout=10)
        assert ftp.command("RETR hello.txt").startswith("150 ")
        data = b""
        while chunk := client.recv(4096):
            data += chunk
        assert data == b"hello world\n"
        assert ftp.reply() == "226 Transfer complete."
        intruder.settimeout(10)
        try:
            stolen = intruder.recv(4096)
        except ConnectionResetError:
            stolen = b""
        assert stolen == b""
        intruder.close()
        client.close()


def test_upload_size_limit_stops_and_deletes_the_partial_file(site):
    import io
    with login(site.port, user="tiny") as ftp:
        with pytest.raises(ftplib.error_temp) as refused:
            ftp.storbinary("STOR big.bin", io.BytesIO(os.urandom(5000)))
        assert str(refused.value) == "426 File size too large."
    assert not (site.small / "big.bin").exists()


def test_disk_quota_stops_an_upload(site):
    with login(site.port, user="quota") as ftp:
        ftp.voidcmd("TYPE I")
        conn = ftp.transfercmd("STOR over.bin")
        try:
            conn.sendall(os.urandom(300000))
        except (BrokenPipeError, ConnectionResetError):
            pass  # the engine stopped reading and closed the data connection
        conn.close()
        with pytest.raises(ftplib.error_temp) as refused:
            ftp.voidresp()
        assert str(refused.value) == "426 max disk quota reached"


def test_cached_listings_follow_uploads_and_deletes(engine_home, start_engine, tmp_path):
    import io
    home_dir = tmp_path / "cached"
    home_dir.mkdir()
    home = engine_home(users=[user_xml("bob", home_dir, "{clear}" + PASSWORD, rights="RWDALMI")],
                       server_conf={"dircache": "<maxcachedlisting>10</maxcachedlisting><timeout>600</timeout>"})
    engine = start_engine(home)
    with login(engine.port) as ftp:
        assert ftp.nlst() == []
        lines = []
        ftp.retrlines("LIST", lines.append)
        (home_dir / "outside.txt").write_text("x")  # unseen while the listing is fresh
        again = []
        ftp.retrlines("LIST", again.append)
        assert again == lines
        ftp.storbinary("STOR up.txt", io.BytesIO(b"up"))
        names = []
        ftp.retrlines("LIST", names.append)
        assert any(line.endswith(" up.txt") for line in names)
        ftp.delete("up.txt")
        names.clear()
        ftp.retrlines("LIST", names.append)
        assert not any(line.endswith(" up.txt") for line in names)
        with pytest.raises(ftplib.error_perm, match='^550 "/up.txt": No such file or directory$'):
            ftp.sendcmd("STAT up.txt")
        status = ftp.sendcmd("STAT outside.txt")
        assert status.startswith('212-status of "/outside.txt":') and status.endswith("212 End of status")
