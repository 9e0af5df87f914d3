"""A change the engine cannot save is not made. With the engine's home on a
full file system, every configuration change through the automation socket
is answered as refused, and the engine runs exactly as before: the account
meant to be locked out still logs in, the one meant to be added does not,
the server keeps its settings, and zorad.xml is unchanged. Once there is
room again, a later change writes itself and none of the refused ones; a
stop while the disk is full loses nothing that was answered as saved.

The home lies on a small tmpfs of the test's own (mounting one needs root;
elsewhere the unit tests cover the same through a save that fails)."""

import ftplib
import os
import subprocess

import pytest

import zora_automation
import zora_engine


def user(name, home, password, enable=True):
    return zora_engine.user_xml(name, home, password=f"{{clear}}{password}", enable=enable)


@pytest.fixture
def small_disk(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    disk = tmp_path / "disk"
    disk.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", str(disk)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip(f"no tmpfs to be had: {mounted.stderr.decode().strip()}")
    yield disk
    subprocess.run(["umount", "-l", str(disk)], check=False)


def fill(disk):
    with open(disk / "filler", "wb") as filler:
        try:
            while True:
                filler.write(b"\0" * 65536)
                filler.flush()
        except OSError:
            pass


def free(disk):
    (disk / "filler").unlink()


def logs_in(engine, name, password):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=20)
        try:
            ftp.login(name, password)
            return True
        except ftplib.error_perm:
            return False


def maxconnections(client):
    text = client.get("serverConfig").result
    return text[text.index("<maxconnections>") + 16:text.index("</maxconnections>")]


def test_a_full_disk_refuses_changes_whole(tmp_path, small_disk, port, start_engine):
    ftp = tmp_path / "ftp"
    ftp.mkdir()
    home = zora_engine.make_home(small_disk / "home", port, users=[user("alice", ftp, "a")])
    config = home / "zorad.xml"
    engine = start_engine(home)
    client = zora_automation.attached(engine.automation_socket)
    assert client.call("AddUser", "carol", "", user("carol", ftp, "c")).result is True
    saved = config.read_bytes()
    limit = maxconnections(client)

    fill(small_disk)
    settings = client.get("serverConfig").result.replace(f"<maxconnections>{limit}<", "<maxconnections>201<")
    assert client.call("SetUserConfig", "alice", user("alice", ftp, "a", enable=False)) == (0, False, [])
    assert client.call("AddUser", "bob", "", user("bob", ftp, "b")) == (0, False, [])
    assert client.put("serverConfig", settings).hr == 1
    assert client.call("AddGroup", "g1", user("g1", ftp, "")) == (0, False, [])
    assert client.call("ChangeUserName", "carol", "caroline") == (0, False, [])
    assert client.call("DeleteUser", "carol") == (0, False, [])
    assert logs_in(engine, "alice", "a")
    assert not logs_in(engine, "bob", "b")
    assert logs_in(engine, "carol", "c")
    assert maxconnections(client) == limit
    assert client.call("GetGroupConfig", "g1").result == ""
    assert config.read_bytes() == saved

    # Room again: a later change writes itself alone.
    free(small_disk)
    assert client.call("AddUser", "dave", "", user("dave", ftp, "d")).result is True
    written = config.read_text()
    assert 'name="dave"' in written and 'name="carol"' in written
    assert 'name="bob"' not in written and 'name="g1"' not in written and 'name="caroline"' not in written
    assert "<maxconnections>201<" not in written
    assert logs_in(engine, "alice", "a")

    # A stop while the disk is full keeps every change answered as saved.
    fill(small_disk)
    assert client.call("DeleteUser", "dave") == (0, False, [])
    client.close()
    engine.stop()
    free(small_disk)
    engine = start_engine(home)
    for name, password in (("alice", "a"), ("carol", "c"), ("dave", "d")):
        assert logs_in(engine, name, password), name
    assert not logs_in(engine, "bob", "b")
