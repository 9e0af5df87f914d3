"""Names as everyday clients meet them: blanks, accents, Japanese, "&",
"#", "%", a leading dash and 200 characters, with lftp and ftplib against
the real program on loopback, compared byte for byte.

The engine keeps names as the bytes the disk holds, and those are UTF-8:
FEAT says "UTF8" and "OPTS UTF8 ON" is accepted, so clients that ask
(FileZilla, ftplib here) send and read names as UTF-8 instead of guessing
a local code page.

The tree (made fresh for every test):

    bob/                    bob's home: every right
        with blanks.txt
        café é.txt
        a&b #1 100%.txt
        -dash.txt
        LONG                a name of 200 characters
        日本/日本語 ファイル.txt
        日本/-dash dir/é.txt
"""

import ftplib
import io
import os
import subprocess
from pathlib import Path

import pytest

from zora_engine import user_xml

PASSWORD = "Secret1"
TIMEOUT = 30
LONG = "L" * 196 + ".txt"
FILES = {
    "with blanks.txt": b"blanks\n",
    "café é.txt": "café\n".encode(),
    "a&b #1 100%.txt": b"& # %\n",
    "-dash.txt": b"dash\n",
    LONG: b"long\n" * 100,
    "日本/日本語 ファイル.txt": bytes(range(256)) * 3,
    "日本/-dash dir/é.txt": "é\n".encode(),
}


@pytest.fixture
def site(engine_home, start_engine, tmp_path):
    bob = tmp_path / "bob"
    for name, data in FILES.items():
        path = bob / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    engine = start_engine(engine_home(users=[user_xml("bob", bob, "{clear}" + PASSWORD, rights="RWDALMVI")]))
    engine.bob = bob
    return engine


def login(site):
    ftp = ftplib.FTP(encoding="utf-8")
    ftp.connect("127.0.0.1", site.port, timeout=TIMEOUT)
    ftp.login("bob", PASSWORD)
    return ftp


def files_below(folder):
    """relative path -> content of every file below |folder|."""
    found = {}
    for path in Path(folder).rglob("*"):
        if path.is_file():
            found[str(path.relative_to(folder))] = path.read_bytes()
    return found


def test_feat_announces_utf8_and_opts_utf8_on_is_accepted(site):
    with login(site) as ftp:
        features = ftp.sendcmd("FEAT").split("\n")
        assert " UTF8" in features
        assert ftp.sendcmd("OPTS UTF8 ON").startswith("200 ")
        with pytest.raises(ftplib.error_perm, match="^501 "):
            ftp.sendcmd("OPTS MLST type;size;")


def test_ftplib_lists_gets_and_puts_names_as_utf8(site):
    with login(site) as ftp:
        assert ftp.sendcmd("OPTS UTF8 ON").startswith("200 ")
        top = {name for name in FILES if "/" not in name}
        assert set(ftp.nlst()) == top
        assert set(ftp.nlst("日本")) == {"日本語 ファイル.txt"}
        for name, data in FILES.items():
            got = io.BytesIO()
            ftp.retrbinary(f"RETR {name}", got.write)
            assert got.getvalue() == data, name
            assert ftp.size(name) == len(data), name
        ftp.mkd("新しい フォルダ")
        ftp.storbinary("STOR 新しい フォルダ/ü & ß.txt", io.BytesIO(b"new\n"))
        ftp.rename("café é.txt", "日本/Café é.txt")
    new = os.fsencode(site.bob) + "/新しい フォルダ/ü & ß.txt".encode()
    assert open(new, "rb").read() == b"new\n"
    assert (site.bob / "日本" / "Café é.txt").read_bytes() == FILES["café é.txt"]


def test_lftp_mirrors_the_tree_byte_for_byte(site, tmp_path):
    # lftp asks for FEAT before login only, where it is not a command yet:
    # it never switches to UTF-8 and passes names through as bytes.
    target = tmp_path / "mirror"
    result = subprocess.run(
        ["lftp", "-c", "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
         f"set ftp:ssl-allow no; open -u bob,{PASSWORD} ftp://127.0.0.1:{site.port}; mirror / {target}"],
        capture_output=True, timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"), check=False)
    assert result.returncode == 0, result.stderr
    assert files_below(target) == FILES
