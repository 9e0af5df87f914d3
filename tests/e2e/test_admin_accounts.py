"""The account dialogs against a real engine: the new user wizard, the user
and group sheets with their item editors and the message file editor, run
offscreen by zora_admin_driver ("accounts") through the main window as an
administrator fills them in. What they did is judged the way a user meets
it: logging in and transferring with ftplib, and in zorad.xml. Moving,
renaming and deleting go through the main window's tree ("main-window").
"""

import ftplib
import io
import os
import subprocess
import xml.etree.ElementTree as ET

import pytest

from admin_programs import driver
from zora_automation import attached
from zora_engine import Engine, free_port, make_home, user_xml

DRIVER_TIMEOUT = 60.0
SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"
AMY_PASSWORD = "Tr1cky pw&<"


class Setup:
    def __init__(self, tmp_path):
        self.root = tmp_path
        self.port = free_port()
        self.ftp = tmp_path / "engine" / "ftp"
        self.shared = tmp_path / "shared"
        self.docs = tmp_path / "docs"
        self.team = tmp_path / "team"
        for folder in (self.ftp / "amy", self.ftp / "tim", self.shared, self.docs, self.team):
            folder.mkdir(parents=True)
        (self.shared / "readme.txt").write_text("shared file\n")
        (self.docs / "manual.txt").write_text("the manual\n")
        self.home = make_home(tmp_path / "engine", self.port)
        config = self.home / "zorad.xml"
        group = ("<group>\n" + user_xml("staff", "/nonexistent", rights="RL")
                 + user_xml("tim", self.ftp / "tim", "{clear}timpw") + "</group>\n")
        config.write_text(config.read_text().replace("</nogroup>", "</nogroup>\n" + group))
        self.admin = tmp_path / "admin"
        self.admin.mkdir()
        (self.admin / "tovakadmin.xml").write_text(SETTINGS)
        self.engine = Engine(self.home, self.port).start()

    def run(self, scenario, *commands, env=None):
        done = subprocess.run(
            [driver(), scenario, str(self.admin), self.engine.env["ZORAD_AUTOMATION_SOCKET"], *commands],
            capture_output=True, text=True, timeout=DRIVER_TIMEOUT,
            env=dict(os.environ, QT_QPA_PLATFORM="offscreen", **(env or {})))
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    def accounts(self, *commands, env=None):
        return self.run("accounts", *commands, env=env)

    def ftp_login(self, user, password):
        client = ftplib.FTP()
        client.connect("127.0.0.1", self.port, timeout=15)
        reply = client.login(user, password)
        return client, reply

    def users(self):
        """zorad.xml's users: name -> (group name or None, <user> element)."""
        root = ET.parse(self.home / "zorad.xml").getroot()
        users = root.find("server").find("users")
        found = {}
        for child in users:
            if child.tag == "nogroup":
                for user in child.findall("user"):
                    found[user.get("name")] = (None, user)
            elif child.tag == "group":
                members = child.findall("user")
                group = members[0].get("name")
                for user in members[1:]:
                    found[user.get("name")] = (group, user)
        return found

    def new_amy(self, upload="0"):
        self.accounts("wizard", "amy", AMY_PASSWORD, str(self.ftp / "amy"), upload)


@pytest.fixture
def setup(tmp_path):
    made = Setup(tmp_path)
    yield made
    made.engine.stop()


def stor(client, name, data=b"data"):
    try:
        client.storbinary(f"STOR {name}", io.BytesIO(data))
        return True
    except ftplib.error_perm:
        return False


def test_wizard_user_logs_in_with_the_typed_password_stored_as_a_digest(setup):
    setup.new_amy()
    group, element = setup.users()["amy"]
    assert group is None
    stored = element.findtext("password")
    assert stored.startswith("$y$") and AMY_PASSWORD not in stored
    assert [a.text for a in element.find("diraccess")] == ["RLI,$(HOME)"]
    client, reply = setup.ftp_login("amy", AMY_PASSWORD)
    assert reply.startswith("230")
    assert not stor(client, "up.txt")  # the wizard gave read, list, inherit only
    client.quit()
    with pytest.raises(ftplib.error_perm):
        setup.ftp_login("amy", AMY_PASSWORD.upper())


def test_an_account_the_engine_refuses_is_told_and_the_tree_read_again(setup):
    # Another administrator adds carl and crew after this window read the
    # tree: the window's own checks let the same names pass.
    out = setup.accounts(
        "behind-user", "carl", str(setup.ftp / "tim"), "wizard", "carl", "pw1", str(setup.ftp / "amy"), "0",
        "behind-user", "dora", str(setup.ftp / "tim"), "new-user", "dora", "pw2", str(setup.ftp / "amy"),
        "behind-group", "crew", "new-group", "crew", "in-tree", "carl", "in-tree", "crew")
    assert out.count("was not saved (AddUser)") == 2 and "was not saved (AddGroup)" in out, out
    users = setup.users()
    for name in ("carl", "dora"):
        assert users[name][1].findtext("homedir") == str(setup.ftp / "tim")


def test_directory_rights_decide_whether_an_upload_is_accepted(setup):
    setup.new_amy()
    setup.accounts("user-rights", "amy", "RL,$(HOME)")
    client, _ = setup.ftp_login("amy", AMY_PASSWORD)
    assert not stor(client, "first.txt")
    client.quit()
    setup.accounts("user-rights", "amy", "RWLI,$(HOME)")
    client, _ = setup.ftp_login("amy", AMY_PASSWORD)
    assert stor(client, "second.txt", b"accepted")
    client.quit()
    assert (setup.ftp / "amy" / "second.txt").read_bytes() == b"accepted"
    assert not (setup.ftp / "amy" / "first.txt").exists()
    assert [a.text for a in setup.users()["amy"][1].find("diraccess")] == ["RWLI,$(HOME)"]


def test_virtual_directory_and_link_are_listed_and_lead_to_their_folders(setup):
    setup.new_amy()
    setup.accounts("user-rights", "amy", f"RLI,$(HOME)|RLI,{setup.shared}|RLI,{setup.docs}",
                   "user-vdir", "amy", "pub", str(setup.shared), str(setup.ftp / "amy"),
                   "user-vlink", "amy", "docs", str(setup.docs))
    client, _ = setup.ftp_login("amy", AMY_PASSWORD)
    listing = []
    client.retrlines("LIST", listing.append)
    assert any(line.startswith("d") and line.endswith(" pub") for line in listing), listing
    assert any(line.startswith("l") and line.endswith(" docs") for line in listing), listing
    got = io.BytesIO()
    client.retrbinary("RETR /pub/readme.txt", got.write)
    assert got.getvalue() == b"shared file\n"
    client.cwd("/docs")
    got = io.BytesIO()
    client.retrbinary("RETR manual.txt", got.write)
    assert got.getvalue() == b"the manual\n"
    client.quit()


def test_a_link_name_holding_a_slash_is_refused_in_the_editor(setup):
    """"my/docs" was saved as a link that is never listed and whose CWD
    answers 550: the editor refuses it with a word and zorad.xml holds no
    such link."""
    setup.new_amy()
    out = setup.accounts("user-rights", "amy", f"RLI,$(HOME)|RLI,{setup.docs}",
                         "user-vlink", "amy", "my/docs", str(setup.docs))
    assert "character that is not allowed" in out, out
    amy = setup.users()["amy"][1]
    assert "my/docs" not in ET.tostring(amy, encoding="unicode")


def test_a_long_pasted_password_logs_in_whole(setup):
    """The masked password fields cut a pasted password to 32 characters:
    the account then logged in only as its first 32. From the wizard and the
    new user dialog every character reaches the engine."""
    password = "Long & <pasted> pass-phrase, 40+ chars!!"
    assert len(password) > 32
    setup.accounts("wizard", "amy", password, str(setup.ftp / "amy"), "0",
                   "new-user", "dora", password + "ü", str(setup.ftp / "amy"))
    for user, typed in (("amy", password), ("dora", password + "ü")):
        client, reply = setup.ftp_login(user, typed)
        assert reply.startswith("230")
        client.quit()
        with pytest.raises(ftplib.error_perm):
            setup.ftp_login(user, typed[:32])


def test_enter_through_the_wizard_leaves_no_account_open_to_any_password(setup):
    """A name, then Enter on each step: the question about the empty
    password had OK as its default, so the account was made and any
    password logged in. Enter keeps the wizard on the password step, no
    account reaches zorad.xml, and the engine lets nobody in as it."""
    out = setup.accounts("wizard-enter", "c", str(setup.ftp / "amy"))
    asked = "box: The password is empty: the server will let this user in with any password."
    assert any(line.startswith(asked) for line in out.splitlines()), out
    assert "wizard stays at step 1" in out.splitlines(), out
    assert "c" not in setup.users()
    with pytest.raises(ftplib.error_perm):
        setup.ftp_login("c", "any-wrong-password")


def test_a_virtual_folder_mapped_into_the_home_is_compared_as_the_engine_finds_it(setup):
    """Mapped to $(HOME), which the engine resolves and serves, it drew
    "Outside the directory rights"; compared as the engine finds it, it
    draws no warning, and the engine serves it."""
    setup.new_amy()
    out = setup.accounts("user-rights", "amy", f"RLI,$(HOME)|RLI,{setup.shared}",
                         "user-vdir", "amy", "pub", str(setup.shared), "$(HOME)")
    assert "Outside the directory rights" not in out, out
    client, _ = setup.ftp_login("amy", AMY_PASSWORD)
    got = io.BytesIO()
    client.retrbinary("RETR /pub/readme.txt", got.write)
    assert got.getvalue() == b"shared file\n"
    client.quit()


def test_an_ip_rule_the_engine_would_drop_is_refused_in_the_sheet(setup):
    """"-127.0.0.256" was saved and dropped by the engine at load, while the
    sheet still listed it: a deny rule with a typo looked active."""
    out = setup.accounts("user-ip", "tim", "+10.*|-127.0.0.256|+192.168.1.*")
    assert "An address is up to four parts" in out, out
    tim = setup.users()["tim"][1]
    assert [ip.text for ip in tim.find("ipaccess").findall("ip")] == ["+10.*", "+192.168.1.*"]


def test_expiry_cannot_be_switched_on_with_a_moment_the_calendar_does_not_have(setup):
    """Set through the socket, "2024-02-30T25:61:00" showed as text while
    the picker opened on today; switched on, the login got 421 and the next
    start deleted the account without a word. The sheet refuses it."""
    user = setup.users()["tim"][1]
    text = ET.tostring(user, encoding="unicode").replace(
        "</user>", "<autodelete><enable>0</enable><autodeletetime>2024-02-30T25:61:00</autodeletetime>"
                   "</autodelete></user>")
    client = attached(setup.engine.env["ZORAD_AUTOMATION_SOCKET"])
    assert client.call("SetUserConfig", "tim", text).result
    client.close()
    out = setup.accounts("user-expiry-on", "tim")
    assert "cannot be read" in out, out
    assert setup.users()["tim"][1].find("autodelete").findtext("enable") == "0"
    client, reply = setup.ftp_login("tim", "timpw")
    assert reply.startswith("230")
    client.quit()


def test_group_settings_reach_its_users_and_a_users_own_overrides_them(setup):
    # Inherited: the group's rights let tim upload where his own do not.
    client, _ = setup.ftp_login("tim", "timpw")
    assert not stor(client, "before.txt")
    client.quit()
    setup.accounts("group-rights", "staff", f"RWLI,{setup.ftp / 'tim'}")
    client, _ = setup.ftp_login("tim", "timpw")
    assert stor(client, "team.txt")
    client.quit()
    # Overridden: the group refuses this address (answered as any refused
    # login), the user's own rule allows it.
    setup.accounts("group-ip", "staff", "-127.0.0.1")
    with pytest.raises(ftplib.error_perm, match="^530 Login or password incorrect.$"):
        setup.ftp_login("tim", "timpw")
    setup.accounts("user-ip", "tim", "+127.0.0.1")
    client, reply = setup.ftp_login("tim", "timpw")
    assert reply.startswith("230")
    client.quit()
    staff = ET.parse(setup.home / "zorad.xml").getroot().find("server/users/group/user")
    assert [ip.text for ip in staff.find("ipaccess").findall("ip")] == ["-127.0.0.1"]


def test_welcome_file_written_in_the_editor_greets_the_next_login(setup):
    setup.new_amy()
    welcome = setup.root / "amy-welcome.txt"
    setup.accounts("welcome", "amy", str(welcome), "Hello $(USER)!\\nYour files wait.")
    assert welcome.read_bytes() == b"Hello $(USER)!\r\nYour files wait.\r\n"
    assert setup.users()["amy"][1].findtext("welcomefile") == str(welcome)
    _, reply = setup.ftp_login("amy", AMY_PASSWORD)
    assert "Hello amy!" in reply and "$(USER)" not in reply, reply
    assert "Your files wait." in reply


def test_moving_renaming_and_deleting_reach_zorad_xml(setup):
    setup.new_amy()
    setup.run("main-window", "move-user", "amy", "staff")
    assert setup.users()["amy"][0] == "staff"
    setup.run("main-window", "rename-user", "amy", "amelia")
    users = setup.users()
    assert "amy" not in users and users["amelia"][0] == "staff"
    client, _ = setup.ftp_login("amelia", AMY_PASSWORD)
    client.quit()
    setup.run("main-window", "delete-user", "amelia")
    assert "amelia" not in setup.users()


def test_screenshots_of_every_sheet_and_dialog(setup, tmp_path):
    """Saves the pictures to look at when $ZORA_SCREENSHOT_DIR is set; runs
    every dialog once either way."""
    folder = os.environ.get("ZORA_SCREENSHOT_DIR", "")
    setup.new_amy()
    setup.accounts("shots", "amy", "staff", env={"ZORA_SCREENSHOT_DIR": folder})
