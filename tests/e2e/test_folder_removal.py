"""RMD removes an empty folder only, as the clients people use expect: they
remove a tree themselves, file by file, and rely on RMD refusing a folder
that is not empty. So rclone's `rmdir` and gio's `remove` of a folder that
holds files, or only dot files the account does not see, remove nothing;
while rclone `sync` and `purge`, lftp `mirror --delete` and `rm -r`,
FileZilla's delete of a folder and gio's `remove` of a folder emptied first
still remove what they name. Each client runs against the real engine on
loopback, bounded in time; a client missing from the machine is skipped
with the reason (scripts/install-deps installs them all)."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from filezilla_session import filezilla
from zora_engine import user_xml

TIMEOUT = 120
PASSWORD = "pw"


def needs(*programs):
    missing = [program for program in programs if shutil.which(program) is None]
    return pytest.mark.skipif(bool(missing), reason=f"{', '.join(missing)} missing (scripts/install-deps installs it)")


def entries(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


@pytest.fixture
def site(engine_home, start_engine, tmp_path):
    """The engine with the account "bob" (every right, dot files hidden as
    by default) on the folder returned, holding:
        tree1/nested/f0.txt .. f2.txt, tree1/nested/deeper/d.txt
        dots/.keep                 a folder that lists as empty
        folder/file.txt
        empty/"""
    home = tmp_path / "bob"
    for path, text in {"tree1/nested/f0.txt": "0", "tree1/nested/f1.txt": "1", "tree1/nested/f2.txt": "2",
                       "tree1/nested/deeper/d.txt": "d", "dots/.keep": "k", "folder/file.txt": "f"}.items():
        (home / path).parent.mkdir(parents=True, exist_ok=True)
        (home / path).write_text(text)
    (home / "empty").mkdir()
    engine = start_engine(engine_home(users=[user_xml("bob", home, "{clear}" + PASSWORD, rights="RWDALMVI")]))
    return engine, home


def rclone(engine, tmp_path, *args):
    env = dict(os.environ, RCLONE_CONFIG=str(tmp_path / "rclone.conf"), RCLONE_CONFIG_ZP_TYPE="ftp",
               RCLONE_CONFIG_ZP_HOST="127.0.0.1", RCLONE_CONFIG_ZP_PORT=str(engine.port),
               RCLONE_CONFIG_ZP_USER="bob",
               RCLONE_CONFIG_ZP_PASS=subprocess.run(["rclone", "obscure", PASSWORD], capture_output=True,
                                                    text=True, timeout=TIMEOUT, check=True).stdout.strip())
    return subprocess.run(["rclone", *args, "--low-level-retries", "1", "--retries", "1"], env=env,
                          capture_output=True, text=True, timeout=TIMEOUT)


def gio(engine, *commands):
    """Runs the gio |commands| (each a list of arguments after the mounted
    URI's path) in one gvfs session of its own; the exit code of each."""
    uri = f"ftp://bob@127.0.0.1:{engine.port}/"
    script = f"printf '{PASSWORD}\\n' | gio mount '{uri}' >/dev/null 2>&1 || exit 99\n"
    for command, path in commands:
        script += f"gio {command} '{uri}{path}' 2>&1; echo \"rc=$?\"\n"
    script += f"gio mount -u '{uri}'\n"
    done = subprocess.run(["dbus-run-session", "--", "sh", "-c", script], capture_output=True, text=True,
                          timeout=TIMEOUT)
    assert done.returncode == 0, done.stdout + done.stderr
    return [int(line[3:]) for line in done.stdout.splitlines() if line.startswith("rc=")]


@needs("rclone")
def test_rclone_rmdir_of_a_folder_that_is_not_empty_removes_nothing(site, tmp_path):
    engine, home = site
    before = entries(home)
    for folder in ("tree1/nested", "tree1", "dots"):
        done = rclone(engine, tmp_path, "rmdir", f"zp:{folder}")
        assert done.returncode != 0, (folder, done.stderr)
    # rclone reports every 550 to RMD as "directory not found".
    assert (engine.home / "server.log").read_text().count("> 550 Directory not empty.") == 3
    assert entries(home) == before
    assert rclone(engine, tmp_path, "rmdir", "zp:empty").returncode == 0
    assert not (home / "empty").exists()


@needs("rclone")
def test_rclone_sync_and_purge_still_remove_what_they_name(site, tmp_path):
    engine, home = site
    source = tmp_path / "source"
    (source / "tree1/kept").mkdir(parents=True)
    (source / "tree1/kept/new.txt").write_text("new")
    # sync with deletes: everything of tree1 the source lacks goes, nested
    # folders included.
    done = rclone(engine, tmp_path, "sync", str(source / "tree1"), "zp:tree1")
    assert done.returncode == 0, done.stderr
    assert entries(home / "tree1") == ["kept", "kept/new.txt"]
    done = rclone(engine, tmp_path, "purge", "zp:folder")
    assert done.returncode == 0, done.stderr
    assert not (home / "folder").exists()


@needs("lftp")
def test_lftp_mirror_delete_and_rm_r_still_remove_what_they_name(site, tmp_path):
    engine, home = site
    source = tmp_path / "source"
    source.mkdir()
    (source / "only.txt").write_text("only")
    login = f"set net:max-retries 1; open -u bob,{PASSWORD} -p {engine.port} 127.0.0.1"
    done = subprocess.run(["lftp", "-c", f"{login}; mirror -R --delete {source} tree1"], capture_output=True,
                          text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stdout + done.stderr
    assert entries(home / "tree1") == ["only.txt"]
    done = subprocess.run(["lftp", "-c", f"{login}; rm -r folder"], capture_output=True, text=True,
                          timeout=TIMEOUT)
    assert done.returncode == 0, done.stdout + done.stderr
    assert not (home / "folder").exists()


@needs("gio", "dbus-run-session")
@pytest.mark.skipif(not Path("/usr/libexec/gvfsd-ftp").exists(),
                    reason="gvfs's FTP backend is missing (scripts/install-deps installs gvfs-backends)")
def test_gio_remove_refuses_a_folder_that_is_not_empty_and_removes_one_emptied(site):
    engine, home = site
    before = entries(home)
    codes = gio(engine, ("remove", "folder"), ("remove", "dots"), ("remove", "folder/file.txt"),
                ("remove", "folder"))
    assert codes[0] != 0 and codes[1] != 0, codes
    assert codes[2:] == [0, 0], codes
    assert entries(home) == [entry for entry in before if not entry.startswith("folder")]
    assert (home / "dots" / ".keep").read_text() == "k"


@needs("filezilla", "xdotool", "openbox", "Xvfb")
def test_filezillas_folder_delete_still_removes_the_folder(engine_home, start_engine, tmp_path):
    # FileZilla lists the folder, deletes each file, then removes each
    # folder from the deepest up.
    home = tmp_path / "bob"
    for path in ("afolder/one.txt", "afolder/inner/two.txt", "zkeep/k.txt"):
        (home / path).parent.mkdir(parents=True, exist_ok=True)
        (home / path).write_text(path)
    engine = start_engine(engine_home(users=[user_xml("bob", home, "{clear}" + PASSWORD, rights="RWDALMVI")]))
    log = engine.home / "server.log"
    with filezilla(f"ftp://bob:{PASSWORD}@127.0.0.1:{engine.port}/", step_timeout=TIMEOUT) as session:
        session.wait_for(lambda: "226 " in log.read_text(errors="replace"), "the listing of the root")

        def asked_to_delete():
            # The list may be drawn later than it came: chosen again until
            # the Delete key asks.
            session.click_first_remote_entry()
            session.xdotool("key", "Delete")
            try:
                return session.window("Confirmation needed", timeout=5)
            except RuntimeError:
                return None

        session.xdotool("windowactivate", "--sync", session.wait_for(asked_to_delete, "the question to delete"),
                        "key", "Return")
        session.wait_for(lambda: not (home / "afolder").exists(), "the removal of afolder")
    assert entries(home) == ["zkeep", "zkeep/k.txt"]
    assert '250 "/afolder": Directory removed.' in log.read_text(errors="replace")
