"""What README.md tells a new user, tried as the user would: the account
block of "Adding an account" with a digest from `openssl passwd -6`, the
rights it is said to give, the ftplib recipe for AUTH SSL, and what "What
FTP clients need here" says of LIST and NLST options, dot files, links,
RMD (empty folders only, a folder of dot files included), file times and explicit FTPS with
lftp, which the account logs in over only after AUTH SSL."""

import ftplib
import io
import re
import subprocess
from pathlib import Path

import pytest

from tls_cert import install_cert_pem, make_cert_pem
from zora_engine import SOURCE_DIR

README = (SOURCE_DIR / "README.md").read_text()
PASSWORD = "Corr3ct horse"
EXAMPLE_HOME = "/srv/ftp/alice"


def readme_block(marker, language):
    """The first ```|language| block after |marker|."""
    after = README[README.index(marker):]
    return re.search(rf"```{language}\n(.*?)```", after, re.S).group(1)


def digest(password):
    """The digest the README says to make."""
    return subprocess.run(["openssl", "passwd", "-6", password], check=True, capture_output=True,
                          text=True, timeout=30).stdout.strip()


def account_block(home):
    block = readme_block("readme-account", "xml")
    block = re.sub(r"<password>.*?</password>", f"<password>{digest(PASSWORD)}</password>", block)
    return block.replace(EXAMPLE_HOME, str(home))


@pytest.fixture
def alice(engine_home, start_engine, tmp_path):
    home = tmp_path / "alice"
    (home / "archive" / "2025").mkdir(parents=True)
    (home / "archive" / "old.txt").write_text("old\n")
    (home / "archive" / "2025" / "deep.txt").write_text("deep\n")
    engine = start_engine(engine_home(users=[account_block(home)]))
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("alice", PASSWORD)
        yield ftp, home


def refused(call, *args):
    with pytest.raises(ftplib.error_perm, match="^550"):
        call(*args)
    return True


def test_the_account_of_the_readme_logs_in_with_its_digest_only(engine_home, start_engine, tmp_path):
    home = tmp_path / "alice"
    home.mkdir()
    engine = start_engine(engine_home(users=[account_block(home)]))
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        with pytest.raises(ftplib.error_perm, match="^530"):
            ftp.login("alice", PASSWORD.upper())
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        assert ftp.login("alice", PASSWORD).startswith("230")


def test_everything_in_the_home_folder(alice):
    ftp, home = alice
    assert ftp.storbinary("STOR new.txt", io.BytesIO(b"one\n")).startswith("226")  # W
    assert ftp.storbinary("APPE new.txt", io.BytesIO(b"two\n")).startswith("226")  # A
    got = io.BytesIO()
    ftp.retrbinary("RETR new.txt", got.write)  # R
    assert got.getvalue() == b"one\ntwo\n"
    assert "new.txt" in ftp.nlst()  # L
    ftp.mkd("made")  # M
    ftp.rename("new.txt", "made/moved.txt")  # D here, W there
    ftp.rename("made", "made2")  # V here, M there
    ftp.delete("made2/moved.txt")  # D
    ftp.rmd("made2")  # V
    assert sorted(p.name for p in home.iterdir()) == ["archive"]


def test_read_and_list_only_in_the_archive_and_below(alice):
    ftp, home = alice
    for path in ("archive/old.txt", "archive/2025/deep.txt"):  # R, with I below
        got = io.BytesIO()
        ftp.retrbinary(f"RETR {path}", got.write)
        assert got.getvalue() == (home / path).read_bytes()
    assert ftp.nlst("archive/2025") == ["deep.txt"]  # L, with I below
    ftp.cwd("/archive/2025")
    ftp.cwd("/")
    assert refused(ftp.storbinary, "STOR archive/x.txt", io.BytesIO(b"x"))
    assert refused(ftp.storbinary, "APPE archive/old.txt", io.BytesIO(b"x"))
    assert refused(ftp.delete, "archive/old.txt")
    assert refused(ftp.mkd, "archive/new")
    assert refused(ftp.rmd, "archive/2025")
    assert refused(ftp.rename, "archive/old.txt", "taken.txt")  # no D where it is
    assert (home / "archive" / "old.txt").read_text() == "old\n"
    assert sorted(p.name for p in (home / "archive").iterdir()) == ["2025", "old.txt"]


def test_unknown_and_lower_case_letters_are_ignored(engine_home, start_engine, tmp_path):
    home = tmp_path / "alice"
    home.mkdir()
    (home / "f.txt").write_text("f\n")
    block = account_block(home).replace("<access>RWDALMVI,", "<access>rlwXYZL,", 1)
    engine = start_engine(engine_home(users=[block]))
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("alice", PASSWORD)
        assert ftp.nlst() == ["f.txt"]  # the one capital L
        assert refused(ftp.retrbinary, "RETR f.txt", lambda _: None)
        assert refused(ftp.storbinary, "STOR g.txt", io.BytesIO(b"g"))


def test_the_ftplib_recipe_for_auth_ssl(engine_home, start_engine, tmp_path):
    home = tmp_path / "alice"
    home.mkdir()
    (home / "hello.txt").write_text("hello\n")
    block = account_block(home).replace(
        "<explicit_ssl_logintype>both</explicit_ssl_logintype>",
        "<explicit_ssl_logintype>ssl</explicit_ssl_logintype>")
    engine_folder = engine_home(users=[block], server_conf={"type": "explicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "cert"), engine_folder)
    engine = start_engine(engine_folder)

    with ftplib.FTP() as plain:  # an account that requires TLS, without it
        plain.connect("127.0.0.1", engine.port, timeout=10)
        with pytest.raises(ftplib.error_perm, match="^530"):
            plain.login("alice", PASSWORD)

    # The indented block of "Connecting with FTPS clients".
    code = README[README.index("    import ftplib, ssl"):]
    code = "\n".join(line[4:] for line in code.split("\n\n")[0].split("\n"))
    code = code.replace("2121", str(engine.port)).replace('"the password"', repr(PASSWORD))
    scope = {}
    exec(compile(code, "README.md", "exec"), scope)
    ftp = scope["ftp"]
    try:
        assert ftp.nlst() == ["hello.txt"]  # a protected data connection
    finally:
        ftp.quit()


# --- "What FTP clients need here" ------------------------------------------------------

def listing(ftp, command="LIST"):
    """name -> kind letter of a LIST reply."""
    lines = []
    ftp.retrlines(command, lines.append)
    return {line.split(None, 8)[8]: line[0] for line in lines}


@pytest.mark.parametrize("hide", ["1", "0", None])
def test_list_options_dot_files_and_links(engine_home, start_engine, tmp_path, hide):
    home = tmp_path / "alice"
    (home / "docs").mkdir(parents=True)
    (home / "docs" / "a.txt").write_text("a\n")
    (home / ".profile").write_text("p\n")
    (home / "tofolder").symlink_to("docs")
    (home / "tofile").symlink_to("docs/a.txt")
    block = account_block(home)
    if hide is not None:  # left out, dot files are hidden
        block = block.replace("</diraccess>", f"</diraccess>\n<hidehiddenfile>{hide}</hidehiddenfile>")
    engine = start_engine(engine_home(users=[block]))
    dot_files = {".profile": "-"} if hide == "0" else {}
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("alice", PASSWORD)
        shown = {".": "d", "..": "d", "docs": "d", "tofolder": "d", "tofile": "-", **dot_files}
        for command in ("LIST", "LIST -a", "LIST -l"):
            assert listing(ftp, command) == shown, command
        assert sorted(ftp.nlst()) == sorted(["tofile", *dot_files])
        with pytest.raises(ftplib.error_perm) as refusal:
            listing(ftp, "LIST -a docs")
        assert str(refusal.value) == '550 "/-a docs": No such file or directory'
        got = io.BytesIO()
        ftp.retrbinary("RETR .profile", got.write)  # hidden or not, reachable by name
        assert got.getvalue() == b"p\n"


def test_rmd_removes_an_empty_folder_only(alice):
    ftp, home = alice
    ftp.mkd("full")
    ftp.mkd("full/inner")
    ftp.storbinary("STOR full/inner/x.txt", io.BytesIO(b"x"))
    for folder in ("full", "full/inner"):
        with pytest.raises(ftplib.error_perm) as refusal:
            ftp.rmd(folder)
        assert str(refusal.value) == "550 Directory not empty."
    assert (home / "full" / "inner" / "x.txt").read_bytes() == b"x"
    ftp.delete("full/inner/x.txt")
    assert ftp.rmd("full/inner") == '250 "/full/inner": Directory removed.'
    assert ftp.rmd("full") == '250 "/full": Directory removed.'
    assert sorted(p.name for p in home.iterdir()) == ["archive"]


def test_a_folder_of_dot_files_lists_as_empty_yet_rmd_keeps_them(alice):
    ftp, home = alice
    (home / "dots").mkdir()
    (home / "dots" / ".keep").write_text("k\n")
    (home / "dots" / ".config").mkdir()
    assert listing(ftp, "LIST dots") == {".": "d", "..": "d"}
    assert ftp.nlst("dots") == []
    with pytest.raises(ftplib.error_perm) as refusal:
        ftp.rmd("dots")
    assert str(refusal.value) == "550 Directory not empty."
    assert (home / "dots" / ".keep").read_text() == "k\n"
    assert (home / "dots" / ".config").is_dir()


def test_type_a_transfers_are_byte_for_byte(alice):
    assert "`TYPE A` is accepted, but every transfer is byte for byte" in README
    ftp, home = alice
    ftp.voidcmd("TYPE A")

    def raw(command, upload=None):
        with ftp.transfercmd(command) as data:
            if upload is not None:
                data.sendall(upload)
                got = b""
            else:
                got = b"".join(iter(lambda: data.recv(65536), b""))
        ftp.voidresp()
        return got

    raw("STOR crlf.txt", b"one\r\ntwo\r\n")
    assert (home / "crlf.txt").read_bytes() == b"one\r\ntwo\r\n"
    (home / "lf.txt").write_bytes(b"one\ntwo\n")
    assert raw("RETR lf.txt") == b"one\ntwo\n"


def test_nlst_takes_no_option_as_ncftpls_sends_by_default(alice):
    ftp, _ = alice
    for option in ("-CF", "-1"):
        with pytest.raises(ftplib.error_perm) as refusal:
            ftp.nlst(option)
        assert str(refusal.value) == f'550 "/{option}": No such file or directory'
    assert ftp.nlst() == []  # the home holds folders only: NLST names files
    assert "archive" in listing(ftp, "LIST")  # what ncftpls -l sends


def test_file_times_cannot_be_set(alice):
    ftp, _ = alice
    assert "MFMT" not in ftp.sendcmd("FEAT")
    ftp.storbinary("STOR t.txt", io.BytesIO(b"t"))
    with pytest.raises(ftplib.error_perm, match="^500 "):
        ftp.sendcmd("MFMT 20200101000000 t.txt")
    assert not ftp.sendcmd("MDTM t.txt").startswith("213 2020")


def test_explicit_ftps_is_auth_ssl_and_the_readme_account_logs_in_only_after_it(
        engine_home, start_engine, tmp_path):
    home = tmp_path / "alice"
    home.mkdir()
    (home / "hello.txt").write_text("hello\n")
    engine_folder = engine_home(users=[account_block(home)], server_conf={"type": "explicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "cert"), engine_folder)
    engine = start_engine(engine_folder)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        with pytest.raises(ftplib.error_perm, match="^504 "):
            ftp.sendcmd("AUTH TLS")

    def lftp(settings):
        return subprocess.run(
            ["lftp", "-d", "-c", f"set net:max-retries 1; set net:timeout 20; set ssl:verify-certificate no; "
             f"{settings} open -u alice,'{PASSWORD}' -p {engine.port} 127.0.0.1; cls"],
            capture_output=True, text=True, timeout=60, check=False)

    # lftp's defaults go on in plain text after the 504: the account of the
    # README is not asked for its password there, so none is sent.
    plain = lftp("")
    assert "---> AUTH TLS" in plain.stderr and "<--- 504 " in plain.stderr
    assert "---> AUTH SSL" not in plain.stderr and "---> PASS" not in plain.stderr
    assert "<--- 530 Log in over TLS: send AUTH SSL, then USER." in plain.stderr, plain.stderr
    assert "<--- 230 " not in plain.stderr
    assert plain.stdout == ""
    # As the README says to set it, it asks for AUTH SSL and is let in.
    secured = lftp("set ftp:ssl-auth SSL; set ftp:ssl-force yes;")
    assert "---> AUTH SSL" in secured.stderr and "<--- 230 " in secured.stderr, secured.stderr
    assert secured.stdout.split() == ["hello.txt"]
