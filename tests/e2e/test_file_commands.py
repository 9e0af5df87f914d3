"""The file system as FTP clients see it: path mapping and the file
commands, end to end with ftplib and curl on a real tree.

The tree (made fresh for every test):

    tree/bob/               bob's home: every right
        Pub/Readme.TXT      mixed-case names
        Pub/Sub/deep.txt
        Mixed.Case.txt
        ro/file.txt         bob may only list and read here
        docs2/              a real folder beside the virtual "docs"
        escape -> ../../outside   a link out of the home (no rights there)
    tree/outside/secret.txt
    tree/docs/manual.txt    the virtual directory "docs" in bob's home
    tree/shared/s.txt       a directory of bob's rights outside his home:
                            reachable as the derived "vdir_shared"

alice has the same home with list and read rights only.
"""

import ftplib
import io
import os
import subprocess
import time
from pathlib import Path
from xml.sax.saxutils import escape

import pytest

from ftp_raw import reply_to

TIMEOUT = 5
PASSWORD = "Secret1"


def account(name, home, rights, extra=""):
    """A <user> element with several directory rights (letters, folder)."""
    access = "".join(f"<access>{letters},{escape(str(folder))}</access>\n" for letters, folder in rights)
    return (
        f'<user name="{name}">\n<enable>1</enable>\n'
        "<explicit_ssl_logintype>both</explicit_ssl_logintype>\n"
        f"<password>{{clear}}{PASSWORD}</password>\n"
        f"<homedir>{escape(str(home))}</homedir>\n"
        f"<diraccess>\n{access}</diraccess>\n"
        f"{extra}</user>\n")


def make_tree(root):
    tree = Path(root).resolve()
    files = {
        "bob/Pub/Readme.TXT": "hello\n",
        "bob/Pub/Sub/deep.txt": "deep\n",
        "bob/Mixed.Case.txt": "mixed case\n",
        "bob/ro/file.txt": "read only\n",
        "outside/secret.txt": "secret\n",
        "docs/manual.txt": "manual\n",
        "shared/s.txt": "shared\n",
    }
    for name, text in files.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    (tree / "bob/docs2").mkdir()
    (tree / "bob/escape").symlink_to("../outside")
    return tree


def accounts(tree, extra_rights=()):
    home = tree / "bob"
    vdir = ("<virtualdir><vdir>"
            f"<realpath>{tree / 'docs'}</realpath><mappedtopath>$(HOME)</mappedtopath>"
            "<virtualname>docs</virtualname><visibleinlist>1</visibleinlist><showaslink>0</showaslink>"
            "</vdir></virtualdir>\n")
    bob = account("bob", home, [("RWDALMVI", "$(HOME)"), ("RLI", "$(HOME)/ro"),
                                ("RWDALMVI", tree / "docs"), ("RLI", tree / "shared"), *extra_rights], vdir)
    alice = account("alice", home, [("RLI", "$(HOME)"), ("RLI", tree / "docs")], vdir)
    return [bob, alice]


@pytest.fixture
def tree(tmp_path):
    return make_tree(tmp_path / "tree")


@pytest.fixture
def engine(tree, engine_home, start_engine):
    return start_engine(engine_home(users=accounts(tree)))


def login(engine, user="bob"):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
    ftp.login(user, PASSWORD)
    return ftp


send = reply_to


def utc_stamp(path):
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(os.stat(path).st_mtime))


def snapshot(root):
    """Every path below |root| (links not followed) with its kind."""
    found = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = Path(folder) / name
            kind = "link" if path.is_symlink() else "dir" if path.is_dir() else "file"
            found[str(path.relative_to(root))] = kind
    return found


# (user, commands in order, reply of the last one, working directory after).
# Each row runs on a fresh login; none of them may change the tree.
LOOKUPS = [
    ("bob", ["CWD pub/sub"], "250 CWD command successful.", "/Pub/Sub"),
    ("bob", ["CWD /PUB/./SUB/"], "250 CWD command successful.", "/Pub/Sub"),
    ("bob", ["CWD /../../.."], "250 CWD command successful.", "/"),
    ("bob", ["CWD pub", "CWD ../../../.."], "250 CWD command successful.", "/"),
    ("bob", ["CWD pub", "CDUP", "CDUP"], "250 CWD command successful.", "/"),
    ("bob", ["CWD ..\\.."], '550 "/..\\..": No such directory', "/"),
    ("bob", ["CWD pub\\sub"], '550 "/pub\\sub": No such directory', "/"),
    ("bob", ["CWD //pub//sub//"], "250 CWD command successful.", "/Pub/Sub"),
    ("bob", ["CWD escape"], '550 "/escape": Permission denied', "/"),
    ("bob", ["CWD /escape/.."], "250 CWD command successful.", "/"),
    ("bob", ["CWD docs"], "250 CWD command successful.", "/docs"),
    ("bob", ["CWD DOCS"], "250 CWD command successful.", "/docs"),
    ("bob", ["CWD docs2"], "250 CWD command successful.", "/docs2"),
    ("bob", ["CWD vdir_shared"], "250 CWD command successful.", "/vdir_shared"),
    ("bob", ["CWD ro"], "250 CWD command successful.", "/ro"),
    ("bob", ["CWD missing"], '550 "/missing": No such directory', "/"),
    ("bob", ["CWD"], "501 Syntax error in parameters or arguments.", "/"),
    ("bob", ["SIZE mixed.case.TXT"], "213 11", "/"),
    ("bob", ["SIZE /docs/manual.txt"], "213 7", "/"),
    ("bob", ["SIZE vdir_shared/S.TXT"], "213 7", "/"),
    ("bob", ["SIZE Pub"], '550 "/Pub": No such file', "/"),
    ("bob", ["SIZE /../outside/secret.txt"], '550 "/../outside/secret.txt": No such file', "/"),
    ("bob", ["STAT"], "200 No status information.", "/"),
    ("bob", ["STRU f"], "200 Structure set to F.", "/"),
    ("bob", ["MODE B"], "504 Command not implemented for that parameter.", "/"),
    ("bob", ["RNTO x"], "503 Bad sequence of commands.", "/"),
    ("bob", ["RMD /"], '550 "/": Permission denied', "/"),
    ("bob", ["RMD /."], '550 "/.": Permission denied', "/"),
    ("bob", ["RMD ."], '550 "/.": Permission denied', "/"),
    ("bob", ["CWD pub", "RMD ../.."], '550 "/Pub/../..": Permission denied', "/Pub"),
    ("bob", ["RNFR /"], '550 "/": Permission denied', "/"),
    ("bob", ["DELE escape/secret.txt"], '550 "/escape/secret.txt": Permission denied', "/"),
    ("bob", ["DELE ro/file.txt"], '550 "/ro/file.txt": Permission denied', "/"),
    ("bob", ["DELE Pub"], '550 "/Pub": No such file', "/"),
    ("bob", ["DELE *"], '550 "/*": No such file', "/"),
    ("bob", ["MKD ro/new"], '550 "/ro/new": Permission denied', "/"),
    ("bob", ["MKD escape/new"], '550 "/escape/new": Permission denied', "/"),
    ("bob", ["MKD PUB"], '550 "/PUB": Directory exists', "/"),
    ("bob", ["RNFR Pub/Readme.TXT", "RNTO mixed.case.txt"],
     '550 "/Pub/Readme.TXT" --> "/mixed.case.txt": Operation failed', "/"),
    ("bob", ["RNFR Pub/Readme.TXT", "RNTO ro/r.txt"],
     '550 "/Pub/Readme.TXT" --> "/ro/r.txt": Permission denied', "/"),
    ("bob", ["RNFR Pub/Readme.TXT", "RNTO escape/r.txt"],
     '550 "/Pub/Readme.TXT" --> "/escape/r.txt": Permission denied', "/"),
    ("alice", ["CWD pub/sub"], "250 CWD command successful.", "/Pub/Sub"),
    ("alice", ["MKD new"], '550 "/new": Permission denied', "/"),
    ("alice", ["DELE Mixed.Case.txt"], '550 "/Mixed.Case.txt": Permission denied', "/"),
    ("alice", ["RMD Pub/Sub"], '550 "/Pub/Sub": Permission denied', "/"),
    ("alice", ["RNFR Mixed.Case.txt", "RNTO m.txt"],
     '550 "/Mixed.Case.txt" --> "/m.txt": Permission denied', "/"),
    ("alice", ["DELE docs/manual.txt"], '550 "/docs/manual.txt": Permission denied', "/"),
]


def test_lookups_and_refusals_leave_the_tree_alone(engine, tree):
    before = snapshot(tree)
    for user, commands, reply, pwd in LOOKUPS:
        with login(engine, user) as ftp:
            for line in commands:
                last = send(ftp, line)
            assert (last, ftp.pwd()) == (reply, pwd), (user, commands)
    assert snapshot(tree) == before


# A path that goes on past a file is not that file, whatever the command:
# as on the file system, "Readme.TXT/." names no entry at all.
PAST_A_FILE = ["Pub/Readme.TXT/.", "Pub/Readme.TXT/", "Pub/Readme.TXT/../Readme.TXT", "mixed.case.txt/.."]


def test_a_path_that_goes_on_past_a_file_is_not_that_file(engine, tree):
    before = snapshot(tree)
    with login(engine) as ftp:
        for past in PAST_A_FILE:
            for line in ("SIZE", "MDTM", "DELE", "CWD", "STAT", "RMD"):
                assert send(ftp, f"{line} {past}").startswith("550 "), (line, past)
            assert send(ftp, f"RNFR {past}").startswith("350 ")
            assert send(ftp, "RNTO Pub/moved.txt").startswith("550 "), past
            assert send(ftp, "RNFR Pub/Sub/deep.txt").startswith("350 ")
            assert send(ftp, f"RNTO {past}/deep.txt").startswith("550 "), past
            for call in (lambda: ftp.retrbinary(f"RETR {past}", lambda _: None),
                         lambda: ftp.storbinary(f"STOR {past}", io.BytesIO(b"x")),
                         lambda: ftp.storbinary(f"APPE {past}", io.BytesIO(b"x")),
                         lambda: ftp.retrlines(f"LIST {past}", lambda _: None),
                         lambda: ftp.retrlines(f"NLST {past}", lambda _: None)):
                with pytest.raises(ftplib.error_perm, match="^550 "):
                    call()
            assert ftp.pwd() == "/"
        # Through folders the same spellings name what they always did.
        assert ftp.sendcmd("SIZE Pub/Sub/../Readme.TXT") == "213 6"
        assert ftp.sendcmd("SIZE Pub/./Readme.TXT") == "213 6"
        assert ftp.sendcmd("CWD Pub/Sub/") == "250 CWD command successful."
    assert snapshot(tree) == before
    assert (tree / "bob/Pub/Readme.TXT").read_text() == "hello\n"


TOO_LONG = "N" * 256
DEEP = "/" + "/".join(["d" * 200] * 21)  # each name fits, the whole path does not


# Names the file system cannot take are refused with its own reason, by
# every command, and nothing is made (the snapshot below).
@pytest.mark.parametrize("commands, named", [
    (["MKD " + TOO_LONG], TOO_LONG),
    (["XMKD Pub/" + TOO_LONG], "Pub/" + TOO_LONG),
    (["CWD " + TOO_LONG], TOO_LONG),
    (["RMD " + TOO_LONG], TOO_LONG),
    (["DELE " + TOO_LONG], TOO_LONG),
    (["SIZE " + TOO_LONG + "/x.txt"], TOO_LONG + "/x.txt"),
    (["MDTM " + TOO_LONG], TOO_LONG),
    (["STAT " + TOO_LONG], TOO_LONG),
    (["RNFR " + TOO_LONG], TOO_LONG),
    (["RNFR Mixed.Case.txt", "RNTO " + TOO_LONG], TOO_LONG),
    (["MKD " + DEEP], DEEP[1:]),
])
def test_a_name_too_long_for_the_file_system_says_so(engine, tree, commands, named):
    before = snapshot(tree)
    with login(engine) as ftp:
        for line in commands:
            last = send(ftp, line)
    assert last == f'550 "/{named}": File name too long'
    assert snapshot(tree) == before


def test_transfers_and_listings_of_a_name_too_long_say_so(engine, tree):
    before = snapshot(tree)
    with login(engine) as ftp:
        for call in (lambda: ftp.storbinary("STOR " + TOO_LONG, io.BytesIO(b"x")),
                     lambda: ftp.storbinary("APPE " + TOO_LONG, io.BytesIO(b"x")),
                     lambda: ftp.retrbinary("RETR " + TOO_LONG, lambda _: None),
                     lambda: ftp.retrlines("LIST " + TOO_LONG, lambda _: None),
                     lambda: ftp.retrlines("NLST " + TOO_LONG, lambda _: None)):
            with pytest.raises(ftplib.error_perm) as refusal:
                call()
            assert str(refusal.value) == f'550 "/{TOO_LONG}": File name too long'
        # The longest name the file system takes, in bytes, is served.
        longest = "é" * 127 + "x"
        assert ftp.mkd(longest) == "/" + longest
        assert ftp.storbinary(f"STOR {longest}/{longest}", io.BytesIO(b"x")).startswith("226")
    assert (tree / "bob" / longest / longest).read_bytes() == b"x"
    assert snapshot(tree).keys() - before.keys() == {f"bob/{longest}", f"bob/{longest}/{longest}"}


def test_mdtm_is_the_files_utc_time(tree, engine_home, start_engine):
    # The engine runs 5:45 east of UTC (a POSIX zone, no time zone data
    # needed), so a local time would show.
    engine = start_engine(engine_home(users=accounts(tree)), env={"TZ": "XYZ-05:45"})
    readme = tree / "bob/Pub/Readme.TXT"
    os.utime(readme, (1700000000, 1700000000))
    with login(engine) as ftp:
        assert ftp.sendcmd("MDTM pub/README.txt") == "213 20231114221320"
        assert utc_stamp(readme) == "20231114221320"
        assert ftp.sendcmd("MDTM /docs/manual.txt") == "213 " + utc_stamp(tree / "docs/manual.txt")
        assert send(ftp, "MDTM Pub") == '550 "/Pub": No such file'


def test_changes_with_ftplib(engine, tree):
    home = tree / "bob"
    with login(engine) as ftp:
        assert ftp.mkd("New") == "/New"
        assert (home / "New").is_dir()
        assert ftp.mkd('a "quoted" name') == '/a "quoted" name'  # 257 doubles the quotes
        assert (home / 'a "quoted" name').is_dir()
        assert ftp.mkd("docs/inside") == "/docs/inside"
        assert (tree / "docs/inside").is_dir()

        # Never onto an existing name, in any letter case.
        assert send(ftp, "RNFR Pub/Readme.TXT").startswith("350 ")
        assert send(ftp, "RNTO Pub/Sub/DEEP.TXT").startswith("550 ")
        assert (home / "Pub/Readme.TXT").read_text() == "hello\n"
        assert (home / "Pub/Sub/deep.txt").read_text() == "deep\n"
        # A new spelling of its own name is a rename.
        assert ftp.rename("Pub/Readme.TXT", "Pub/README.txt").startswith("250 ")
        assert sorted(p.name for p in (home / "Pub").iterdir()) == ["README.txt", "Sub"]

        # RNFR names its file even when CWD comes between.
        assert send(ftp, "RNFR Mixed.Case.txt").startswith("350 ")
        ftp.cwd("Pub")
        assert ftp.sendcmd("RNTO moved.txt") == '250 "/Mixed.Case.txt" --> "/Pub/moved.txt" File moved.'
        assert (home / "Pub/moved.txt").read_text() == "mixed case\n"

        # A folder that holds anything, a link included, stays; emptied,
        # it goes, and a current directory inside it goes back home.
        (home / "Pub/Sub/out").symlink_to(tree / "outside")
        ftp.cwd("/Pub/Sub")
        assert send(ftp, "RMD /pub") == "550 Directory not empty."
        assert send(ftp, "RMD /Pub/Sub") == "550 Directory not empty."
        assert (home / "Pub/Sub/out").is_symlink()
        (home / "Pub/Sub/out").unlink()
        assert ftp.delete("deep.txt").startswith("250 ")
        assert ftp.sendcmd("RMD /pub/sub") == '250 "/pub/sub": Directory removed.'
        assert not (home / "Pub/Sub").exists()
        assert (tree / "outside/secret.txt").read_text() == "secret\n"
        assert ftp.pwd() == "/"

        assert ftp.delete("docs/manual.txt").startswith("250 ")
        assert not (tree / "docs/manual.txt").exists()
        assert send(ftp, "DELE docs/manual.txt") == '550 "/docs/manual.txt": No such file'


def test_a_file_being_uploaded_is_answered_as_in_use(engine, tree):
    # The upload is under way, its data connection open: other commands of
    # its file hear why at once, not "150" then a failed transfer.
    home = tree / "bob"
    with login(engine) as uploader, login(engine) as other:
        uploader.voidcmd("TYPE I")
        with uploader.transfercmd("STOR growing.bin") as data:
            data.sendall(b"x" * 65536)
            in_use = '"/growing.bin": In use, try again later.'
            for command in ("RETR growing.bin", "DELE growing.bin", "STOR growing.bin", "RNFR growing.bin"):
                other.sendcmd("TYPE I")
                reply = send(other, command)
                if command.startswith("RNFR"):
                    assert reply.startswith("350 "), reply
                    reply = send(other, "RNTO moved.bin")
                assert reply == "450 " + in_use, (command, reply)
        assert uploader.voidresp().startswith("226 ")
        got = io.BytesIO()
        other.retrbinary("RETR growing.bin", got.write)
        assert got.getvalue() == b"x" * 65536
        assert other.delete("growing.bin").startswith("250 ")
    assert not (home / "growing.bin").exists()


def test_uploads_and_new_folders_are_not_for_every_local_user_to_read(engine, tree):
    # Whatever umask the engine was started with (the test runner's).
    home = tree / "bob"
    with login(engine) as ftp:
        ftp.storbinary("STOR upload.txt", io.BytesIO(b"an upload\n"))
        ftp.mkd("made")
    assert oct(os.stat(home / "upload.txt").st_mode & 0o777) == oct(0o640)
    assert oct(os.stat(home / "made").st_mode & 0o777) == oct(0o750)


def curl(engine, *quotes, user="bob"):
    """Runs curl with the quote commands |quotes| on the root URL (no data
    connection: -I). Returns (exit code, the server's reply lines)."""
    arguments = ["curl", "-s", "-v", "-I", "--max-time", "10", "--ftp-method", "nocwd"]
    for quote in quotes:
        arguments += ["-Q", quote]
    arguments.append(f"ftp://{user}:{PASSWORD}@127.0.0.1:{engine.port}/")
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=20)
    replies = [line[2:] for line in done.stderr.splitlines() if line.startswith("< ")]
    return done.returncode, replies


def test_changes_with_curl(engine, tree):
    home = tree / "bob"
    code, replies = curl(engine, "MKD Made", "RNFR Made", "RNTO made2", "DELE /Pub/Sub/deep.txt")
    assert code == 0, replies
    assert '257 "/Made": Directory created.' in replies
    assert '250 "/Made" --> "/made2" File moved.' in replies
    assert (home / "made2").is_dir() and not (home / "Made").exists()
    assert not (home / "Pub/Sub/deep.txt").exists()

    # A refused quote command stops curl with its reply.
    code, replies = curl(engine, "RNFR Pub/Readme.TXT", "RNTO Mixed.Case.TXT")
    assert code == 21
    assert replies[-1] == '550 "/Pub/Readme.TXT" --> "/Mixed.Case.TXT": Operation failed'
    code, replies = curl(engine, "RMD /.")
    assert code == 21 and replies[-1] == '550 "/.": Permission denied'
    code, replies = curl(engine, "MKD x", user="alice")
    assert code == 21 and replies[-1] == '550 "/x": Permission denied'
    assert home.is_dir() and (home / "Pub/Readme.TXT").exists()


def test_deletes_go_to_the_trash(tree, tmp_path, engine_home, start_engine):
    data = tmp_path / "xdg"
    data.mkdir()
    home = engine_home(users=accounts(tree), server_conf={"deltorecylebin": "1"})
    engine = start_engine(home, env={"XDG_DATA_HOME": str(data)})
    with login(engine) as ftp:
        assert ftp.delete("pub/readme.txt") == '250 "/pub/readme.txt" File deleted.'
        assert send(ftp, "RMD Pub") == "550 Directory not empty."
        assert ftp.delete("pub/sub/deep.txt").startswith("250 ")
        # An empty folder goes for good: the Trash keeps files.
        assert ftp.rmd("Pub/Sub") == '250 "/Pub/Sub": Directory removed.'
        assert ftp.rmd("Pub") == '250 "/Pub": Directory removed.'
    trash = data / "Trash"
    assert (trash / "files/Readme.TXT").read_text() == "hello\n"
    assert (trash / "files/deep.txt").read_text() == "deep\n"
    info = (trash / "info/Readme.TXT.trashinfo").read_text()
    assert info.startswith("[Trash Info]\nPath=")
    assert f"Path={tree}/bob/Pub/Readme.TXT\n" in info
    assert "DeletionDate=" in info
    assert sorted(p.name for p in (trash / "files").iterdir()) == ["Readme.TXT", "deep.txt"]
    assert not (tree / "bob/Pub").exists()


def other_file_system():
    """A writable folder on another file system than /tmp, when one is at
    hand without privileges (/dev/shm is a tmpfs on most machines)."""
    shm = Path("/dev/shm")
    try:
        if shm.stat().st_dev != Path(os.environ.get("TMPDIR", "/tmp")).stat().st_dev and os.access(shm, os.W_OK):
            return shm
    except OSError:
        pass
    return None


def test_rename_across_file_systems(tmp_path, engine_home, start_engine):
    far_root = other_file_system()
    if far_root is None:
        pytest.skip("no second file system; the copy is covered by the unit tests")
    tree = make_tree(tmp_path / "tree")
    far = far_root / f"zora-e2e-{os.getpid()}-{tmp_path.name}"
    far.mkdir()
    try:
        engine = start_engine(engine_home(users=accounts(tree, extra_rights=[("RWDALMVI", far)])))
        with login(engine) as ftp:
            reply = ftp.rename("Pub/Readme.TXT", f"vdir_{far.name}/r.txt")
            assert reply == f'250 "/Pub/Readme.TXT" --> "/vdir_{far.name}/r.txt" File moved.'
            assert (far / "r.txt").read_text() == "hello\n"
            assert not (tree / "bob/Pub/Readme.TXT").exists()
            # Onto an existing name there too: refused, both kept.
            assert send(ftp, "RNFR Mixed.Case.txt").startswith("350 ")
            assert send(ftp, f"RNTO vdir_{far.name}/R.TXT").startswith("550 ")
            assert (tree / "bob/Mixed.Case.txt").exists()
            # Directories do not move between file systems.
            assert send(ftp, "RNFR Pub").startswith("350 ")
            assert send(ftp, f"RNTO vdir_{far.name}/Pub").startswith("550 ")
            assert (tree / "bob/Pub/Sub/deep.txt").exists()
    finally:
        subprocess.run(["rm", "-rf", str(far)], check=False)
