"""A local user who owns the folder holding an FTP home replaces the home by
a symbolic link to a folder only root may read. The configured paths of
accounts (home, rights, virtual directories and links) are resolved when the
configuration loads, so the next load (the engine's restart, or an
administrator's SetUserConfig) must not give the account that folder: the
home is refused, so is its login, the rights and links through it lead
nowhere, and ftpd.log names the path and the link once per load (and once
at the first login that meets it after a load). A link root made keeps
working.

Needs root (a real local user is made, and files are given to it)."""

import ftplib
import io
import os
import subprocess

import pytest

from ftp_raw import TIMEOUT
from zora_automation import Answer, attached
from zora_engine import user_xml

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="makes a local user and gives it files: needs root")

SECRET = b"only root may read this\n"


@pytest.fixture
def site(local_user, trusted_base):
    """base/homes (the local user's) holding hank's home; base/secret (root
    0700); base/pub (root's) and the link base/data to it that root made."""
    uid, gid = local_user
    base = trusted_base
    homes = base / "homes"
    (homes / "hank").mkdir(parents=True)
    (homes / "hank" / "public.txt").write_text("hank's\n")
    for path in (homes, homes / "hank", homes / "hank" / "public.txt"):
        os.chown(path, uid, gid)
    secret = base / "secret"
    secret.mkdir(mode=0o700)
    (secret / "secret.txt").write_bytes(SECRET)
    (base / "pub").mkdir()
    (base / "pub" / "pub.txt").write_text("public\n")
    (base / "data").symlink_to(base / "pub")
    (base / "ivy").mkdir()
    yield base, uid, gid


def accounts(base):
    hank_home = base / "homes" / "hank"
    ivy = user_xml("ivy", base / "ivy", "{clear}ivy-pw", rights="RWDALMVI").replace(
        "</diraccess>", f"<access>RWDALMVI,{hank_home}</access>\n</diraccess>")
    ivy = ivy.replace("</user>", (
        f"<virtuallink>\n<resolvelinkfile>0</resolvelinkfile>\n<vlink>hankdir,{hank_home}</vlink>\n</virtuallink>\n"
        f"<virtualdir>\n<vdir>\n<realpath>{hank_home}</realpath>\n<mappedtopath>$(HOME)</mappedtopath>\n"
        "<virtualname>vd</virtualname>\n<visibleinlist>1</visibleinlist>\n<showaslink>0</showaslink>\n</vdir>\n"
        "</virtualdir>\n</user>"))
    return [
        user_xml("hank", hank_home, "{clear}hank-pw", rights="RWDALMVI"),
        user_xml("ann", base / "data", "{clear}ann-pw", rights="RWDALMVI"),
        ivy,
    ]


def login(engine, name):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
    ftp.login(name, f"{name}-pw")
    return ftp


def retr(ftp, path):
    out = io.BytesIO()
    try:
        ftp.retrbinary(f"RETR {path}", out.write)
    except ftplib.error_perm as error:
        return str(error)
    return out.getvalue()


def plant_link(base, uid, gid):
    """What the local user does: its folder's entry becomes a link."""
    subprocess.run(["sh", "-c", "mv hank hank.old && ln -s ../secret hank"], cwd=base / "homes",
                   user=uid, group=gid, check=True, timeout=TIMEOUT)


def refusal_lines(engine, base):
    hank = str(base / "homes" / "hank")
    return [line for line in engine.error_log()
            if line.startswith(f"configured path {hank} refused: the symbolic link {hank}")]


def assert_secret_out_of_reach(engine, base):
    with pytest.raises(ftplib.error_perm, match="^530 "):
        login(engine, "hank")
    with login(engine, "ivy") as ftp:
        for path in ("/hankdir/secret.txt", "/vd/secret.txt", "/vdir_hank/secret.txt"):
            assert retr(ftp, path) != SECRET, path
            with pytest.raises(ftplib.error_perm, match="^550 "):
                ftp.storbinary(f"STOR {path.replace('secret', 'planted')}", io.BytesIO(b"x"))
            with pytest.raises(ftplib.error_perm, match="^550 "):
                ftp.delete(path)
    assert sorted(os.listdir(base / "secret")) == ["secret.txt"]
    assert (base / "secret" / "secret.txt").read_bytes() == SECRET


def assert_roots_link_serves(engine):
    with login(engine, "ann") as ftp:
        assert retr(ftp, "/pub.txt") == b"public\n"


def test_a_link_planted_in_a_home_reaches_nothing_after_a_reload(site, engine_home, start_engine):
    base, uid, gid = site
    home = engine_home(users=accounts(base))
    engine = start_engine(home)
    with login(engine, "hank") as ftp:
        assert retr(ftp, "/public.txt") == b"hank's\n"
    assert_roots_link_serves(engine)
    assert refusal_lines(engine, base) == []

    plant_link(base, uid, gid)
    # Before a reload too: the home a session is given is looked up under
    # the same rule, and is no folder now.
    with pytest.raises(ftplib.error_perm, match="^530 Login or password incorrect.$"):
        login(engine, "hank")
    assert len(refusal_lines(engine, base)) == 1, engine.error_log()  # the login names it

    # An administrator changes the accounts' notes in the program.
    c = attached(engine.automation_socket)
    for name in ("hank", "ivy"):
        text = c.call("GetUserConfig", name).result
        assert "<notes></notes>" in text, text
        assert c.call("SetUserConfig", name, text.replace("<notes></notes>", "<notes>changed</notes>")) == \
            Answer(0, True, [])
    c.close()
    assert_secret_out_of_reach(engine, base)
    # Once per SetUserConfig, and once more at the first login after them.
    assert len(refusal_lines(engine, base)) == 4, engine.error_log()
    assert_roots_link_serves(engine)

    # A restart (a package upgrade does it) loads every account once.
    engine.stop()
    engine.start()
    assert_secret_out_of_reach(engine, base)
    assert len(refusal_lines(engine, base)) == 6, engine.error_log()  # the load, then the login
    assert_roots_link_serves(engine)
