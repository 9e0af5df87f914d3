"""Files a configuration names (welcome files, the activity log) in folders a
local user owns. The user plants a symbolic link there to a file only root
may read or write; the engine, running as root, must neither send that file
to clients nor write log lines into it, and must say which path and which
link it refused: in ftpd.log, and to the administration program listening
on the automation socket (SysMessage), naming the account. A home refused
the same way is told to the program at login too, while the FTP client's
reply stays the plain refusal. A link swapped in and out while the engine
reads or opens is never followed.

Needs root (a real local user is made, and files are given to it)."""

import ftplib
import itertools
import os
import subprocess
import sys
import time

import pytest

from ftp_raw import TIMEOUT
from zora_automation import Answer, attached
from zora_engine import user_xml

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="makes a local user and gives it files: needs root")

SECRET = "root:only-root-may-read-this:19000::::::\n"
OK_TRUE = Answer(0, True, [])
REASON = ", or a folder on the way to it, is owned or writable by a user other than root"


def give(path, uid, gid):
    os.lchown(path, uid, gid)


def plant(path, target, uid, gid):
    """What the local user does: |path| becomes his link to |target|, put in
    place at once over whatever stood there."""
    temporary = path.with_name(path.name + ".planted")
    os.symlink(target, temporary)
    give(temporary, uid, gid)
    os.rename(temporary, path)


@pytest.fixture
def site(local_user, trusted_base):
    """base/secret (root 0700) with shadow and root.log; base/homes/bob (the
    local user's) with his welcome files and logs; base/pub (root's) with a
    welcome file root links to from base/texts."""
    uid, gid = local_user
    base = trusted_base
    secret = base / "secret"
    secret.mkdir(mode=0o700)
    (secret / "shadow").write_text(SECRET)
    (secret / "root.log").write_text(SECRET)
    for path in (secret / "shadow", secret / "root.log"):
        path.chmod(0o600)
    bob = base / "homes" / "bob"
    (bob / "logs").mkdir(parents=True)
    (bob / "ftp").mkdir()
    (bob / "welcome.txt").write_text("Hi $(USER), from your own folder.\r\n")
    (bob / "motd.txt").write_text("The server's own words.\r\n")
    for path in (bob, bob / "logs", bob / "ftp", bob / "welcome.txt", bob / "motd.txt"):
        give(path, uid, gid)
    (base / "pub").mkdir()
    (base / "pub" / "hello.txt").write_text("Root's own welcome.\r\n")
    (base / "texts").mkdir()
    (base / "texts" / "carl.txt").symlink_to(base / "pub" / "hello.txt")
    return base, uid, gid


def accounts(base):
    bob = base / "homes" / "bob"
    return [
        user_xml("bob", bob / "ftp", "{clear}bob-pw",
                 extra=f"<welcomefile>{bob / 'welcome.txt'}</welcomefile>\n"),
        user_xml("carl", base / "pub", "{clear}carl-pw",
                 extra=f"<welcomefile>{base / 'texts' / 'carl.txt'}</welcomefile>\n"),
        user_xml("dave", bob / "ftp", "{clear}dave-pw"),
    ]


def login(engine, name):
    """The greeting and the login's reply."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
    try:
        return ftp.getwelcome(), ftp.login(name, f"{name}-pw")
    finally:
        ftp.close()


def refusals(engine, path):
    return [line for line in engine.error_log()
            if line == f"configured path {path} refused: the symbolic link {path}{REASON}"]


def sys_messages(client):
    return [event.args[1] for event in client.drain() if event.name == "SysMessage"]


def listening(engine):
    client = attached(engine.automation_socket)
    assert client.call("StartEvent") == OK_TRUE
    return client


def test_welcome_files_a_local_user_links_to_roots_files_are_not_sent(site, engine_home, start_engine):
    base, uid, gid = site
    bob = base / "homes" / "bob"
    home = engine_home(users=accounts(base), server_conf={"welcomefile": str(bob / "motd.txt")})
    engine = start_engine(home)
    greeting, reply = login(engine, "bob")
    assert "The server's own words." in greeting
    assert "Hi bob, from your own folder." in reply

    plant(bob / "welcome.txt", base / "secret" / "shadow", uid, gid)
    plant(bob / "motd.txt", base / "secret" / "shadow", uid, gid)
    engine.stop()
    engine.start()  # the next load: a restart, or any edit of the account
    for name in ("bob", "carl"):
        greeting, reply = login(engine, name)
        assert "only-root" not in greeting + reply, greeting + reply
        assert greeting.startswith("220 ") and "own words" not in greeting, greeting
    assert reply.startswith("230-") and "Root's own welcome." in reply, reply  # root's own link serves
    assert login(engine, "bob")[1].startswith("230 "), "no welcome lines for bob"
    assert len(refusals(engine, bob / "welcome.txt")) == 1, engine.error_log()
    assert len(refusals(engine, bob / "motd.txt")) == 1, engine.error_log()

    # An administrator edits the account in the program: the load refuses
    # the file again, and the program is told whose it is.
    client = listening(engine)
    try:
        text = client.call("GetUserConfig", "bob").result
        assert client.call("SetUserConfig", "bob", text.replace("<notes></notes>", "<notes>x</notes>")) == OK_TRUE
        told = sys_messages(client)
    finally:
        client.close()
    assert f"account bob: configured path {bob / 'welcome.txt'} refused: " \
           f"the symbolic link {bob / 'welcome.txt'}{REASON}" in told, told
    assert "only-root" not in login(engine, "bob")[1]
    assert (base / "secret" / "shadow").read_text() == SECRET


def test_a_log_file_a_local_user_links_to_roots_file_is_not_written_through(site, engine_home, start_engine):
    base, uid, gid = site
    log = base / "homes" / "bob" / "logs" / "act.log"
    plant(log, base / "secret" / "root.log", uid, gid)
    home = engine_home(users=accounts(base), server_conf={"logfile": str(log)})
    engine = start_engine(home)
    login(engine, "carl")  # client text the log would carry: commands, a user name
    assert (base / "secret" / "root.log").read_text() == SECRET
    named = f"log file {log} not opened: the symbolic link {log}{REASON}"
    assert named in engine.error_log(), engine.error_log()

    # The program restarts the server: the refusal is told to it as well.
    client = listening(engine)
    try:
        assert client.call("StopServer", "") == OK_TRUE
        assert client.call("StartServer") == OK_TRUE
        assert named in sys_messages(client)
    finally:
        client.close()
    login(engine, "carl")
    assert (base / "secret" / "root.log").read_text() == SECRET
    assert os.path.islink(log)


def test_a_home_a_link_refuses_is_told_to_the_program_at_login_not_to_the_client(site, engine_home, start_engine):
    base, uid, gid = site
    ftp = base / "homes" / "bob" / "ftp"
    home = engine_home(users=accounts(base))
    engine = start_engine(home)
    os.rmdir(ftp)
    plant(ftp, base / "secret", uid, gid)
    engine.stop()
    engine.start()
    assert len(refusals(engine, ftp)) == 1, engine.error_log()

    # The program attached later: the login tells it the link once between
    # loads, and each refused login why.
    client = listening(engine)
    try:
        for attempt in range(2):
            with pytest.raises(ftplib.error_perm, match="^530 Login or password incorrect"):
                login(engine, "dave")
            told = sys_messages(client)
            refused = (f"login of dave refused: its home folder {ftp} does not exist or is refused,"
                       " the password was not checked (127.0.0.1)")
            link = f"account dave: configured path {ftp} refused: the symbolic link {ftp}{REASON}"
            assert told == ([link, refused] if attempt == 0 else [refused]), told
    finally:
        client.close()
    assert len(refusals(engine, ftp)) == 2, engine.error_log()


SWAPPER = """
import os, sys, time
place, secret, deadline = sys.argv[1], sys.argv[2], time.monotonic() + float(sys.argv[3])
while time.monotonic() < deadline and not os.path.exists(place + ".stop"):
    with open(place + ".plain", "w") as plain:
        plain.write("Hi $(USER), from your own folder.\\r\\n")
    os.rename(place + ".plain", place)
    os.symlink(secret, place + ".link")
    os.rename(place + ".link", place)
"""


def test_a_link_swapped_in_while_the_engine_reads_or_opens_is_never_followed(site, engine_home, start_engine):
    """The local user swaps his welcome file and his log file between a
    plain file and a link to root's files as fast as he can, while the
    account is loaded again and again and the server restarted."""
    base, uid, gid = site
    bob = base / "homes" / "bob"
    log = bob / "logs" / "act.log"
    home = engine_home(users=accounts(base), server_conf={"logfile": str(log)})
    engine = start_engine(home)
    swappers = [subprocess.Popen([sys.executable, "-c", SWAPPER, str(place), str(target), "120"],
                                 user=uid, group=gid, stderr=subprocess.DEVNULL)
                for place, target in ((bob / "welcome.txt", base / "secret" / "shadow"),
                                      (log, base / "secret" / "root.log"))]
    client = attached(engine.automation_socket)
    seen_plain = 0
    try:
        text = client.call("GetUserConfig", "bob").result
        # Forty rounds, and on until the plain file has been met too (a busy
        # machine may schedule the swapper unevenly); a minute at most.
        deadline = time.monotonic() + 60
        for round_ in itertools.count():
            if (round_ >= 40 and seen_plain) or time.monotonic() > deadline:
                break
            assert client.call("SetUserConfig", "bob", text) == OK_TRUE
            reply = login(engine, "bob")[1]
            assert "only-root" not in reply, reply
            seen_plain += "from your own folder" in reply
            if round_ % 8 == 0:
                assert client.call("StopServer", "") == OK_TRUE
                assert client.call("StartServer") == OK_TRUE
    finally:
        client.close()
        for swapper, place in zip(swappers, (bob / "welcome.txt", log)):
            open(f"{place}.stop", "w").close()
            swapper.wait(timeout=30)
    assert (base / "secret" / "shadow").read_text() == SECRET
    assert (base / "secret" / "root.log").read_text() == SECRET
    assert seen_plain > 0  # the plain file was met on the way: the race ran
