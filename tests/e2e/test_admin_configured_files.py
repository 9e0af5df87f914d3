"""The administration program, run as root, and files in folders a local
user owns, as zora_admin_driver drives its real windows offscreen against a
real engine: the welcome-file editor opened on the user's link to a file
only root may read neither shows that file nor writes into it, the user
sheet saved with such a path names it and its link before it is sent, and
a login the engine refuses for such a home is named in the program's
server log (the FTP client's reply stays the plain refusal).

Needs root (a real local user is made, and files are given to it)."""

import ftplib
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import pytest

from admin_programs import driver
from test_admin_monitor import Monitor
from zora_engine import Engine, free_port, make_home, user_xml

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="makes a local user and gives it files: needs root")

DRIVER_TIMEOUT = 60.0
SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"
SECRET = "root:only-root-may-read-this:19000::::::\n"
REASON = ", or a folder on the way to it, is owned or writable by a user other than root"


def plant(path, target, uid, gid):
    os.symlink(target, path)
    os.lchown(path, uid, gid)


@pytest.fixture
def site(local_user, trusted_base, tmp_path):
    """base/secret/shadow (root 0600), base/homes/bob (the local user's)
    with his link welcome.txt to it and his folder ftp, base/pub (root's);
    an engine with the accounts amy (home base/pub) and dave (home
    base/homes/bob/ftp, which bob has made a link to base/secret)."""
    uid, gid = local_user
    base = trusted_base
    (base / "secret").mkdir(mode=0o700)
    (base / "secret" / "shadow").write_text(SECRET)
    (base / "secret" / "shadow").chmod(0o600)
    bob = base / "homes" / "bob"
    bob.mkdir(parents=True)
    os.chown(bob, uid, gid)
    plant(bob / "welcome.txt", base / "secret" / "shadow", uid, gid)
    plant(bob / "ftp", base / "secret", uid, gid)
    (base / "pub").mkdir()
    port = free_port()
    home = make_home(tmp_path / "engine", port, users=[user_xml("amy", base / "pub", "{clear}amy-pw"),
                                                      user_xml("dave", bob / "ftp", "{clear}dave-pw")])
    admin = tmp_path / "admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    engine = Engine(home, port).start()
    yield base, engine, admin
    engine.stop()


def run_driver(engine, admin, *commands):
    done = subprocess.run(
        [driver(), "accounts", str(admin), engine.env["ZORAD_AUTOMATION_SOCKET"], *commands],
        capture_output=True, text=True, timeout=DRIVER_TIMEOUT,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def welcome_file(engine, name):
    root = ET.parse(engine.home / "zorad.xml").getroot()
    for user in root.iter("user"):
        if user.get("name") == name:
            return user.findtext("welcomefile")
    return None


def test_the_welcome_editor_neither_shows_nor_rewrites_a_file_through_a_planted_link(site):
    base, engine, admin = site
    link = base / "homes" / "bob" / "welcome.txt"
    boxes = run_driver(engine, admin, "welcome", "amy", str(link), "added by the administrator")
    assert "only-root" not in boxes, boxes
    # The editor's box, then the sheet's question on OK: both name the link.
    assert f"box: {link}: the symbolic link {link}{REASON}" in boxes, boxes
    assert f"box: User settings | The server will not follow these symbolic links" in boxes, boxes
    assert ("The paths behind them name nothing until the links are mended: make each link again as root, or "
            f"name its target in place of the link. Keep the settings?\n\n{link}\n") in boxes, boxes
    assert (base / "secret" / "shadow").read_text() == SECRET
    assert os.path.islink(link)
    # Kept by the administrator: the engine refuses it at its load, and
    # amy's login sends nothing of root's file.
    assert welcome_file(engine, "amy") == str(link)
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", engine.port, timeout=20)
    assert "only-root" not in ftp.login("amy", "amy-pw")
    ftp.close()


def peak_memory(output):
    return int(re.search(r"^peak memory: (\d+) KiB$", output, re.M).group(1))


# The reported swell: the welcome-file editor on a 64 MiB sparse file took
# the program (as root) from 51 MB to 2.87 GB in 30 s, frozen. Now a local
# user's 1 GiB sparse welcome file is refused unread: the box names it and
# the bound, and the program's peak memory is what the same scenario takes
# on a small file.
def test_the_welcome_editor_refuses_a_1_gib_file_unread(site, local_user):
    base, engine, admin = site
    uid, gid = local_user
    small = base / "homes" / "bob" / "small.txt"
    small.write_text("Hello\r\n")
    big = base / "homes" / "bob" / "big.txt"
    big.write_text("Hello\r\n")
    os.truncate(big, 1 << 30)
    for path in (small, big):
        os.chown(path, uid, gid)
    baseline = peak_memory(run_driver(engine, admin, "welcome", "amy", str(small), "Hello"))
    output = run_driver(engine, admin, "welcome", "amy", str(big), "never written")
    print(f"program peak memory: {baseline} KiB on a small welcome file, {peak_memory(output)} KiB on 1 GiB")
    assert f"box: {big}: larger than 64 KiB" in output, output
    assert peak_memory(output) < baseline + 32 * 1024, (baseline, output)
    assert os.path.getsize(big) == 1 << 30
    with open(big, "rb") as kept:
        assert kept.read(7) == b"Hello\r\n"


def test_a_login_refused_for_its_home_is_named_in_the_programs_server_log(site):
    base, engine, admin = site
    home = base / "homes" / "bob" / "ftp"
    monitor = Monitor(admin, engine.env["ZORAD_AUTOMATION_SOCKET"])
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", engine.port, timeout=20)
        with pytest.raises(ftplib.error_perm, match="^530 Login or password incorrect"):
            ftp.login("dave", "dave-pw")
        ftp.close()
        line = f"account dave: configured path {home} refused: the symbolic link {home}{REASON}"
        monitor.wait(lambda snap: line in snap["log"], "the refused home in the server log")
    finally:
        monitor.close()
