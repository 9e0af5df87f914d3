"""Entries that other programs put on the disk, as FTP clients meet them:
names holding line breaks, named pipes and symbolic links, with ftplib,
lftp and wget against the real program on loopback.

The tree (made fresh for every test):

    tree/bob/               bob's home: every right
        readme.txt          1234 bytes
        Beta.txt, alpha.txt
        sub/inner.txt
        flink -> readme.txt
        dlink -> sub
        dangling -> nowhere
        outward -> ../outside/secret.txt    out of every folder of bob's
        outdir -> ../outside
        pipe                a named pipe
        "x\\r\\n212 End of status"   a name that would forge a reply line
    tree/outside/secret.txt

Every entry a listing shows must be one the commands act on under that
name: the visible names are exactly VISIBLE, in that order.
"""

import ftplib
import os
import subprocess
import threading
from pathlib import Path

import pytest

import zora_engine
from ftp_raw import reply_to
from zora_engine import user_xml

PASSWORD = "Secret1"
TIMEOUT = 15
CLIENT_TIMEOUT = 60
FORGED = "x\r\n212 End of status"
README = bytes(range(256)) * 4 + b"r" * 210  # 1234 bytes

VISIBLE = [".", "..", "alpha.txt", "Beta.txt", "dlink", "flink", "readme.txt", "sub"]
FILES = {"alpha.txt": b"alpha\n", "Beta.txt": b"beta!\n", "flink": README, "readme.txt": README}
DIRECTORIES = {"dlink", "sub"}
LEFT_OUT = ["dangling", "outward", "outdir", "pipe", FORGED]


@pytest.fixture
def tree(tmp_path):
    root = (tmp_path / "tree").resolve()
    bob = root / "bob"
    (bob / "sub").mkdir(parents=True)
    (root / "outside").mkdir()
    (root / "outside" / "secret.txt").write_text("secret\n")
    (bob / "readme.txt").write_bytes(README)
    (bob / "alpha.txt").write_bytes(FILES["alpha.txt"])
    (bob / "Beta.txt").write_bytes(FILES["Beta.txt"])
    (bob / "sub" / "inner.txt").write_text("inner\n")
    (bob / "flink").symlink_to("readme.txt")
    (bob / "dlink").symlink_to("sub")
    (bob / "dangling").symlink_to("nowhere")
    (bob / "outward").symlink_to("../outside/secret.txt")
    (bob / "outdir").symlink_to("../outside")
    os.mkfifo(bob / "pipe")
    (bob / FORGED).write_text("forged\n")
    return root


@pytest.fixture
def site(tree, engine_home, start_engine):
    engine = start_engine(engine_home(users=[user_xml("bob", tree / "bob", "{clear}" + PASSWORD, "RWDALMVI")]))
    engine.url = f"ftp://bob:{PASSWORD}@127.0.0.1:{engine.port}"
    return engine


def login(site):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", site.port, timeout=TIMEOUT)
    ftp.login("bob", PASSWORD)
    return ftp


send = reply_to


def listed(lines):
    """name -> (kind letter, size) of LIST lines."""
    entries = {}
    for line in lines:
        fields = line.split(None, 8)
        entries[fields[8]] = (line[0], int(fields[4]))
    return entries


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=CLIENT_TIMEOUT, check=False, **kwargs)


# --- Names with line breaks, order -----------------------------------------------------

def test_a_name_with_line_breaks_forges_no_reply_line(site):
    with login(site) as ftp:
        for command in ("STAT /", "STAT ."):
            reply = ftp.sendcmd(command)
            lines = reply.split("\n")
            assert lines[0] == '212-status of "/":'
            assert lines[-1] == "212 End of status"
            assert [line.split(None, 8)[8] for line in lines[1:-1] if line] == VISIBLE
            # The control connection is still in step.
            assert ftp.voidcmd("NOOP").startswith("200 ")
        # NLST names what LIST shows as a file: the link to one included.
        assert ftp.nlst() == [name for name in VISIBLE if name in FILES]
        lines = []
        ftp.retrlines("LIST", lines.append)
        assert [line.split(None, 8)[8] for line in lines] == VISIBLE
        assert all(line[:10] in ("-rw-rw-rw-", "drwxrwxrwx") for line in lines)
        assert ftp.voidcmd("NOOP").startswith("200 ")


# --- Named pipes ---------------------------------------------------------------------------

def test_named_pipes_are_refused_and_never_stop_the_server(site, tree):
    """Sixteen clients ask for the pipe at once (more than the engine has
    I/O threads); a seventeenth logs in and lists meanwhile."""
    count = 16
    replies = [None] * count
    asked = threading.Barrier(count + 1, timeout=TIMEOUT * 2)
    clients = []

    def download(index):
        ftp = login(site)
        clients.append(ftp)
        send(ftp, "TYPE I")
        replies[index] = send(ftp, "RETR pipe")
        asked.wait()

    threads = [threading.Thread(target=download, args=(i,), daemon=True) for i in range(count)]
    for thread in threads:
        thread.start()
    asked.wait()
    try:
        with login(site) as ftp:
            lines = []
            ftp.retrlines("LIST", lines.append)
            assert "pipe" not in listed(lines)
            assert send(ftp, "SIZE pipe") == '550 "/pipe": No such file'
            assert send(ftp, "MDTM pipe") == '550 "/pipe": No such file'
            assert send(ftp, "STOR pipe").startswith('550 "/pipe": Operation failed')
            assert send(ftp, "APPE pipe").startswith('550 "/pipe": Operation failed')
    finally:
        # Frees a thread that waits in the pipe's opening (the fault this
        # test is about), so that the engine can stop.
        try:
            os.close(os.open(tree / "bob" / "pipe", os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
    assert replies == ['550 "/pipe": No such file or directory'] * count
    for thread in threads:
        thread.join(TIMEOUT)
    for ftp in clients:
        assert ftp.voidcmd("NOOP").startswith("200 ")
        ftp.close()


# --- Symbolic links ----------------------------------------------------------------------

def test_listings_agree_with_size_retr_and_cwd_for_every_entry(site):
    with login(site) as ftp:
        ftp.voidcmd("TYPE I")
        lines = []
        ftp.retrlines("LIST", lines.append)
        entries = listed(lines)
        assert list(entries) == VISIBLE
        for name in VISIBLE[2:]:
            kind, size = entries[name]
            if name in DIRECTORIES:
                assert kind == "d", name
                assert send(ftp, f"SIZE {name}").startswith("550 "), name
                assert send(ftp, f"CWD {name}") == "250 CWD command successful."
                assert ftp.nlst() == ["inner.txt"]
                ftp.cwd("/")
            else:
                assert kind == "-", name
                assert size == len(FILES[name]), name
                assert send(ftp, f"SIZE {name}") == f"213 {size}"
                data = bytearray()
                ftp.retrbinary(f"RETR {name}", data.extend)
                assert bytes(data) == FILES[name], name
                single = []
                ftp.retrlines(f"LIST {name}", single.append)
                assert listed(single) == {name: (kind, size)}
        for name in LEFT_OUT:
            if "\r" not in name:
                assert send(ftp, f"SIZE {name}").startswith("550 "), name
                assert send(ftp, f"LIST {name}").startswith("550 "), name


def test_size_and_mdtm_refuse_links_out_of_every_folder(site):
    with login(site) as ftp:
        for path in ("outward", "outdir/secret.txt", "/outdir/../outward"):
            absolute = "/" + path.lstrip("/")
            assert send(ftp, f"SIZE {path}") == f'550 "{absolute}": No such file'
            assert send(ftp, f"MDTM {path}") == f'550 "{absolute}": No such file'
        assert send(ftp, "SIZE flink") == "213 1234"
        assert send(ftp, "MDTM flink").startswith("213 ")


def expected_mirror():
    files = {name: data for name, data in FILES.items()}
    files["sub/inner.txt"] = b"inner\n"
    files["dlink/inner.txt"] = b"inner\n"
    return files


def mirrored(folder):
    """relative path -> content of every file below |folder|."""
    found = {}
    for path in Path(folder).rglob("*"):
        if path.is_file() and not path.name.startswith(".listing"):
            found[str(path.relative_to(folder))] = path.read_bytes()
    return found


def test_lftp_mirrors_the_whole_tree(site, tmp_path):
    target = tmp_path / "lftp"
    result = run(["lftp", "-c", "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; "
                  f"set ftp:ssl-allow no; open -u bob,{PASSWORD} ftp://127.0.0.1:{site.port}; "
                  f"mirror / {target}"])
    assert result.returncode == 0, result.stderr
    assert mirrored(target) == expected_mirror()


def test_wget_mirrors_the_whole_tree(site, tmp_path):
    target = tmp_path / "wget"
    result = run(["wget", "-r", "-nH", "-q", "-P", str(target), site.url + "/"])
    assert result.returncode == 0, result.stderr
    assert mirrored(target) == expected_mirror()


# --- Missing folders ---------------------------------------------------------------------

def test_commands_below_a_missing_folder_say_so(site):
    with login(site) as ftp:
        assert send(ftp, "MKD nope/deep") == '550 "/nope/deep": No such file or directory'
        assert send(ftp, "STOR nodir/x") == '550 "/nodir/x": No such file or directory'
        assert send(ftp, "APPE nodir/x") == '550 "/nodir/x": No such file or directory'
        # Beyond a link out of every folder of bob's, nothing is told.
        assert send(ftp, "MKD outdir/nope/deep") == '550 "/outdir/nope/deep": Permission denied'


# --- A second server ---------------------------------------------------------------------

def test_a_second_server_is_named_in_the_error_log(tmp_path, port, start_engine):
    ftp_home = tmp_path / "ftp"
    ftp_home.mkdir()
    document = zora_engine.render_config(port, ftp_home)
    second = zora_engine.render_config(zora_engine.free_port(), ftp_home)
    second = second[second.index("<server "):second.rindex("</zorad>")].replace('name="default"', 'name="backup"')
    home = zora_engine.make_home(tmp_path / "home", port, documents={
        "zorad.xml": document.replace("</zorad>", second + "</zorad>")})
    engine = start_engine(home)
    assert 'server "backup" in zorad.xml is not served: only the first server runs' in engine.error_log()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
        assert ftp.login("anonymous", "guest@").startswith("230 ")
