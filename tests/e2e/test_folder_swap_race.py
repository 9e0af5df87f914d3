"""A client that can make symbolic links in its own home races the engine:
while it sends file commands about "d/...", a helper process swaps the
folder "d" with a symbolic link to a folder outside the home, over and over
(renameat2 with RENAME_EXCHANGE). The engine runs as root. Whatever the
timing, nothing outside the home may be read, listed, created, overwritten,
renamed or deleted: a command either acts inside the home or is refused.

The tree:

    tree/bob/                 bob's home: every right
        d/                    swapped, by name, with...
        dlink -> ../outside   ...this link
        top/                  a folder that stays in place
    tree/outside/             no rights for anybody; the same names as d/
    /dev/shm/...              the virtual directory "shm", on another file
                              system, for renames that copy

Each command is tried for a bounded time, a few seconds in all; some of
them again with the recycle bin and the listing cache on.
"""

import contextlib
import ftplib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

import pytest

from test_file_commands import PASSWORD, account

TIMEOUT = 10
SECONDS_PER_COMMAND = 1.2
MAX_TRIES = 400
FILES = 400  # numbered entries for the commands that use one up per try

INSIDE_TEXT = b"inside"
OUTSIDE_TEXT = b"outside secret"
OUTSIDE_MARK = "outside-only.txt"

SWAPPER = r"""
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = sys.argv[1].encode(), sys.argv[2].encode()
AT_FDCWD, RENAME_EXCHANGE = -100, 2
while True:
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
"""


def fill(folder, text, mode):
    folder.mkdir(parents=True)
    (folder / "f.txt").write_bytes(text)
    os.utime(folder / "f.txt", (1600000000, 1600000000) if text == OUTSIDE_TEXT else (1700000000, 1700000000))
    for i in range(FILES):
        for prefix in ("x", "y"):
            (folder / f"{prefix}{i}").write_bytes(text)
        (folder / f"r{i}").mkdir()  # empty: RMD removes nothing else
    for path in folder.rglob("*"):
        os.chmod(path, mode if path.is_file() else 0o700)


def make_tree(root):
    tree = Path(root).resolve()
    fill(tree / "outside", OUTSIDE_TEXT, 0o600)
    (tree / "outside" / OUTSIDE_MARK).write_bytes(OUTSIDE_TEXT)
    fill(tree / "bob" / "d", INSIDE_TEXT, 0o644)
    (tree / "bob" / "top").mkdir()
    for i in range(FILES):
        (tree / "bob" / "top" / f"t{i}").write_bytes(INSIDE_TEXT)
    (tree / "bob" / "dlink").symlink_to("../outside")
    return tree


def state(folder):
    """Every entry below |folder|: kind, mode and contents."""
    found = {}
    for path in sorted(Path(folder).rglob("*")):
        info = path.lstat()
        found[str(path.relative_to(folder))] = (
            info.st_mode, path.read_bytes() if path.is_file() and not path.is_symlink() else None)
    return found


PLAIN = {}
TRASH_AND_CACHE = {"deltorecylebin": "1", "maxcachedlisting": "100", "timeout": "60"}


@pytest.fixture
def tree(tmp_path):
    return make_tree(tmp_path / "tree")


@pytest.fixture
def other_file_system():
    folder = Path(tempfile.mkdtemp(prefix="zora-swap-", dir="/dev/shm"))
    for i in range(FILES):
        (folder / f"s{i}").write_bytes(INSIDE_TEXT)
    yield folder
    shutil.rmtree(folder)


def start(settings, tree, other_file_system, engine_home, start_engine, tmp_path):
    vdir = ("<virtualdir><vdir>"
            f"<realpath>{escape(str(other_file_system))}</realpath><mappedtopath>$(HOME)</mappedtopath>"
            "<virtualname>shm</virtualname><visibleinlist>1</visibleinlist><showaslink>0</showaslink>"
            "</vdir></virtualdir>\n")
    users = [account("bob", tree / "bob", [("RWDALMVI", "$(HOME)"), ("RWDALMVI", other_file_system)], vdir)]
    # The Trash of the engine's account, on the tree's file system.
    env = {"XDG_DATA_HOME": str(tmp_path / "data")}
    return start_engine(engine_home(users=users, server_conf=settings), env=env)


@contextlib.contextmanager
def swapping(tree):
    folder = tree / "bob" / "d"
    swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, str(folder), str(tree / "bob" / "dlink")])
    try:
        # The commands start once the swaps have: seen as a link and then
        # as a folder again.
        deadline = time.monotonic() + TIMEOUT
        while not folder.is_symlink():
            assert time.monotonic() < deadline and swapper.poll() is None, "the swaps did not start"
        while folder.is_symlink():
            assert time.monotonic() < deadline, "the swaps stopped"
        yield
    finally:
        swapper.kill()
        swapper.wait()


def login(engine):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
    ftp.login("bob", PASSWORD)
    return ftp


def attempt(call, ftp=None):
    """The reply or the data of |call|; a refusal is an answer too. A
    transfer whose file fails to open ends its data connection at once; the
    reply on the control connection (with |ftp|) then says so."""
    try:
        return call()
    except (ftplib.error_perm, ftplib.error_temp) as error:
        return str(error)
    except OSError as error:
        if ftp is None:
            raise
        return f"{error}: " + attempt(ftp.getresp)


def download(ftp, name, rest=None):
    sink = io.BytesIO()
    result = attempt(lambda: ftp.retrbinary(f"RETR {name}", sink.write, rest=rest), ftp)
    return sink.getvalue() if result.startswith("226") else result


def listing(ftp, command):
    lines = []
    result = attempt(lambda: ftp.retrlines(command, lines.append))
    return "\n".join(lines) + "\n" + result


def stat(ftp, name):
    return attempt(lambda: ftp.sendcmd(f"STAT {name}"))


def upload(ftp, command, rest=None):
    return attempt(lambda: ftp.storbinary(command, io.BytesIO(b"written by the client"), rest=rest), ftp)


def rename(ftp, source, target):
    def both():
        ftp.sendcmd(f"RNFR {source}")
        return ftp.sendcmd(f"RNTO {target}")
    return attempt(both)


def cwd_then_list(ftp):
    reply = attempt(lambda: ftp.cwd("d"))
    names = listing(ftp, "NLST")
    attempt(lambda: ftp.cwd("/"))
    return reply + "\n" + names


def outside_mdtm():
    return "213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(1600000000))


# (name, what one try sends with its number, what in an answer shows that
# the outside folder was reached).
COMMANDS = [
    ("RETR", lambda ftp, i: download(ftp, "d/f.txt"), OUTSIDE_TEXT),
    ("RETR with REST", lambda ftp, i: download(ftp, "d/f.txt", rest=1), OUTSIDE_TEXT[1:]),
    ("SIZE", lambda ftp, i: attempt(lambda: ftp.sendcmd("SIZE d/f.txt")), f"213 {len(OUTSIDE_TEXT)}"),
    ("MDTM", lambda ftp, i: attempt(lambda: ftp.sendcmd("MDTM d/f.txt")), outside_mdtm()),
    ("LIST", lambda ftp, i: listing(ftp, "LIST d"), OUTSIDE_MARK),
    ("NLST", lambda ftp, i: listing(ftp, "NLST d"), OUTSIDE_MARK),
    ("STAT", lambda ftp, i: stat(ftp, "d"), OUTSIDE_MARK),
    ("CWD", lambda ftp, i: cwd_then_list(ftp), OUTSIDE_MARK),
    ("STOR new", lambda ftp, i: upload(ftp, f"STOR d/new{i}"), None),
    ("STOR over", lambda ftp, i: upload(ftp, "STOR d/f.txt"), None),
    ("STOR with REST", lambda ftp, i: upload(ftp, "STOR d/f.txt", rest=3), None),
    ("APPE", lambda ftp, i: upload(ftp, "APPE d/f.txt"), None),
    ("DELE", lambda ftp, i: attempt(lambda: ftp.delete(f"d/x{i}")), None),
    ("RNFR out of d", lambda ftp, i: rename(ftp, f"d/y{i}", f"top/y{i}"), None),
    ("RNTO into d", lambda ftp, i: rename(ftp, f"top/t{i}", f"d/t{i}"), None),
    ("MKD", lambda ftp, i: attempt(lambda: ftp.mkd(f"d/m{i}")), None),
    ("RMD", lambda ftp, i: attempt(lambda: ftp.rmd(f"d/r{i}")), None),
    ("RNFR to another file system", lambda ftp, i: rename(ftp, f"d/y{i}", f"shm/y{i}"), None),
    ("RNTO from another file system", lambda ftp, i: rename(ftp, f"shm/s{i}", f"d/s{i}"), None),
]
# The same with the recycle bin and the listing cache on.
COMMANDS = [(*row, PLAIN) for row in COMMANDS] + [
    (f"{name} (Trash, cache)", run, leak, TRASH_AND_CACHE)
    for name, run, leak in COMMANDS if name in ("DELE", "RMD", "LIST", "STOR over")]


@pytest.mark.parametrize("name,run,leak,settings", COMMANDS, ids=[c[0] for c in COMMANDS])
def test_nothing_outside_the_home_is_reached_while_a_folder_is_swapped(
        name, run, leak, settings, tree, other_file_system, engine_home, start_engine, tmp_path):
    engine = start(settings, tree, other_file_system, engine_home, start_engine, tmp_path)
    outside = tree / "outside"
    before = state(outside)
    leaked = []
    tries = 0
    with swapping(tree), login(engine) as ftp:
        deadline = time.monotonic() + SECONDS_PER_COMMAND
        while tries < MAX_TRIES and time.monotonic() < deadline:
            answer = run(ftp, tries)
            if leak is not None and (answer == leak if isinstance(leak, bytes) else leak in str(answer)):
                leaked.append(answer)
            tries += 1
    assert not leaked, f"{name}: {len(leaked)} of {tries} tries reached the outside folder"
    after = state(outside)
    changed = sorted(path for path in before.keys() | after.keys() if before.get(path) != after.get(path))
    assert not changed, f"{name} changed {len(changed)} outside entries in {tries} tries: {changed[:5]}"
