"""The engine's automation interface over its Unix socket, end to end with
the independent client of zora_automation.py: every member against a
running engine with a live FTP session, the events of a scripted session,
configuration changes that take effect and stay, bans, who may connect,
and a listener that never reads."""

import array
import concurrent.futures
import fcntl
import ftplib
import grp
import os
import re
import socket
import subprocess
import termios
import time

import pytest

from ftp_raw import TIMEOUT, RawFtp, refused_without_a_byte, wait_until
from zora_automation import Answer, Automation, AutomationError, attached, wire_bytes, wire_text
from zora_engine import Engine, free_port, user_xml, wait_listening

LOCALHOST = 0x0100007F  # 127.0.0.1 as the automation interface carries it
OK_TRUE = Answer(0, True, [])
OK_FALSE = Answer(0, False, [])


def wait_for_socket(path, engine):
    assert path == engine.automation_socket
    engine.wait_automation()


@pytest.fixture
def engine(engine_home, start_engine, socket_path, tmp_path):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")])
    started = start_engine(home, env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    wait_for_socket(socket_path, started)
    started.socket = socket_path
    started.bob_home = bob_home
    return started


def logged_in(port, user="bob", password="Secret1"):
    ftp = RawFtp(port)
    assert ftp.reply() == "220 Server Ready."
    assert ftp.command(f"USER {user}").startswith("331 ")
    assert ftp.command(f"PASS {password}").startswith("230 ")
    return ftp


def only_connection(client):
    answer = client.call("GetConnsId")
    assert answer.hr == 0 and answer.result is True and len(answer.out[0]) == 1, answer
    return answer.out[0][0]


def automation_date_now():
    return (time.time() - time.timezone + (3600 if time.localtime().tm_isdst else 0)) / 86400 + 25569


def zorad_xml(engine):
    return (engine.home / "zorad.xml").read_bytes()


# --- every member -------------------------------------------------------------


def test_configuration_members(engine):
    c = attached(engine.socket)
    ftp = logged_in(engine.port)
    assert c.call("DetachServer") == OK_TRUE
    assert c.get("serverStarted") == OK_TRUE
    assert c.call("StartServer") == OK_FALSE  # started already
    assert c.call("CancelStop") == OK_TRUE

    setting = c.get("serverSetting")
    assert setting.hr == 0 and setting.result.startswith('<server name="default">')
    assert '<user name="bob">' in setting.result and "<server_conf>" in setting.result
    conf = c.get("serverConfig").result
    assert conf.startswith("<server_conf>") and f"<port>{engine.port}</port>" in conf
    assert c.put("serverConfig", conf) == Answer(0, None, [])

    group = user_xml("staff", engine.bob_home).replace('name="staff"', 'name="whatever"')
    assert c.call("GetGroupConfig", "staff") == Answer(0, "", [])
    assert c.call("AddGroup", "staff", group) == OK_TRUE
    assert c.call("AddGroup", "staff", group) == OK_FALSE
    assert c.call("GetGroupConfig", "staff").result.startswith('<user name="staff">')
    assert c.call("SetGroupConfig", "staff", group) == OK_TRUE
    assert c.call("SetGroupConfig", "nobody-here", group) == OK_FALSE

    bob = c.call("GetUserConfig", "bob").result
    assert bob.startswith('<user name="bob">')
    assert c.call("GetUserConfig", "Bob") == Answer(0, "", [])  # names are exact
    assert c.call("SetUserConfig", "bob", bob) == OK_TRUE
    assert c.call("AddUser", "ann", "staff", user_xml("ann", engine.bob_home, "{clear}pw")) == OK_TRUE
    assert c.call("AddUser", "cy", "no-group", user_xml("cy", engine.bob_home)) == OK_FALSE
    assert c.call("ChangeUserName", "ann", "anne") == OK_TRUE
    assert c.call("ChangeUserName", "ann", "x") == OK_FALSE
    assert c.call("ChangeGroupName", "staff", "crew") == OK_TRUE
    assert c.call("DeleteGroup", "crew") == OK_FALSE  # anne is in it
    assert c.call("ChangeUserGroup", "anne", "") == OK_TRUE
    assert c.call("DeleteGroup", "crew") == OK_TRUE
    assert c.call("DeleteUser", "anne") == OK_TRUE
    assert c.call("DeleteUser", "anne") == OK_TRUE  # unknown: nothing left to delete
    assert c.call("DeleteUser", "bob") == OK_FALSE  # logged in right now
    assert b'<user name="bob">' in zorad_xml(engine)
    assert b"anne" not in zorad_xml(engine) and b"crew" not in zorad_xml(engine)

    assert c.call("ChangeUserStat", "bob", "currentquota", (1 << 32) + 5) == OK_TRUE
    assert c.call("ChangeUserStat", "bob", "CurrentQuota", 1) == OK_FALSE
    stat = c.call("GetUserStat", "bob")
    assert stat.hr == 0 and stat.result is True and len(stat.out[0]) == 14
    assert stat.out[0][:2] == [1, 5]  # a 64-bit counter: high word, low word
    assert c.call("GetUserStat", "nobody-here") == Answer(0, False, [None])
    assert c.call("SaveServerStat") == OK_TRUE

    events = c.get("serverEventConfig")
    assert events.hr == 0 and events.result.startswith("<zoradevent>")
    assert c.put("serverEventConfig", events.result) == Answer(0, None, [])
    replies = c.get("serverReplyConfig")
    assert replies.hr == 0 and replies.result.startswith("<zoradreply>")
    assert c.put("serverReplyConfig", replies.result) == Answer(0, None, [])
    assert (engine.home / "zoradevent.xml").exists() and (engine.home / "zoradreply.xml").exists()

    assert c.call("AuthUser", "bob", "Secret1") == OK_TRUE
    assert c.call("AuthUser", "bob", "secret1") == OK_FALSE
    # bob may not change his password (<changepassword>0</changepassword>).
    assert c.call("ChangeUserPassword", "bob", "Other2") == OK_FALSE
    assert c.call("AuthUser", "bob", "Secret1") == OK_TRUE
    ftp.close()


def test_connection_and_event_members(engine):
    c = attached(engine.socket)
    assert c.call("GetConnsId") == Answer(0, True, [None])  # no connection: empty
    assert c.call("GetConns") == Answer(0, 0, [])
    ftp = logged_in(engine.port)
    assert c.call("GetConns") == Answer(0, 1, [])
    ident = only_connection(c)
    assert c.call("IsConnOver", ident) == OK_FALSE
    assert c.call("IsConnOver", 4000000000) == OK_TRUE

    activity = c.call("GetConnActivity", ident)
    assert activity.hr == 0 and activity.result is True and activity.out[0] in (0, 1)
    assert c.call("GetConnActivityEx", ident) == Answer(0, True, [activity.out[0], ""])
    assert c.call("GetConnActivity", 4000000000) == Answer(0, False, [0])
    assert c.call("GetConnActivityEx", 4000000000) == Answer(0, False, [0, None])
    assert c.call("GetConnTempStatandReset", ident) == Answer(0, True, [0, 0])
    assert c.call("GetConnTempStatandReset", 4000000000) == Answer(0, False, [0, 0])
    temp = c.call("GetServerTempStatandReset")
    assert temp.hr == 0 and temp.result is True and len(temp.out) == 2
    assert c.call("StopTransfer", ident) == OK_TRUE
    assert c.call("StopTransfer", 4000000000) == OK_FALSE
    assert c.call("UpdateDirCache") == Answer(0, None, [])

    for member in ("StartEvent", "PauseEvent", "ContinueEvent", "StopEvent"):
        assert c.call(member) == OK_TRUE, member
    assert c.call("SpyConn", ident) == OK_TRUE
    assert c.call("SpyConn", 4000000000) == OK_TRUE  # any identifier is taken
    assert c.call("StopSpy", ident) == OK_TRUE

    assert c.call("KillConn", 4000000000, 60) == OK_FALSE
    assert c.call("KillConn", ident, 0) == OK_TRUE
    assert ftp.closed_by_server()
    assert wait_until(lambda: c.call("GetConns").result == 0)
    with RawFtp(engine.port) as again:  # no ban was asked for
        assert again.reply() == "220 Server Ready."


def test_start_and_stop_reach_the_listener_before_the_answer(engine):
    c = attached(engine.socket)
    assert c.call("StartEvent") == OK_TRUE
    assert c.call("StopServer", "") == OK_TRUE
    # Connection events of the fixture's readiness probe may still trickle in.
    assert [e.name for e in c.events if e.name in ("ServerStart", "ServerStop")] == ["ServerStop"]
    assert not wait_listening(engine.port, 0.5)
    assert c.get("serverStarted") == OK_FALSE
    assert c.call("StopServer", "") == OK_TRUE  # stopped already: still true
    c.events.clear()
    assert c.call("StartServer") == OK_TRUE
    assert [(e.name, e.args) for e in c.events if e.name in ("ServerStart", "ServerStop")] == [
        ("ServerStart", [1, LOCALHOST, engine.port])]
    assert wait_listening(engine.port, 10)


def test_zorad_object(engine):
    z = Automation(engine.socket, "Zorad")
    assert z.call("Reserve", 7) == OK_TRUE
    assert z.get("serverNames") == Answer(0, "<ftpd><server>default</server></ftpd>", [])
    assert z.call("AttachServer", "default").hr == 1  # not a member of Zorad


def test_members_before_attach_and_malformed_requests(engine):
    c = Automation(engine.socket)
    assert c.get("serverStarted") == Answer(1, False, [])
    assert c.call("GetConnsId") == Answer(1, False, [None])
    assert c.call("UpdateDirCache") == Answer(0, None, [])  # needs no attachment
    c.send_line("not json")
    assert c.raw_answer() == {"id": None, "hr": 1, "out": []}
    assert c.call("NoSuchMember").hr == 1
    assert c.call("IsConnOver", "1").hr == 1
    assert c.call("AttachServer", "default") == OK_TRUE
    assert c.get("serverStarted") == OK_TRUE


# --- connections as the session shows them -------------------------------------


def test_connection_payloads_match_the_session(engine):
    c = attached(engine.socket)
    connections_before = c.call("GetServerStat").out[0][1]
    ftp = logged_in(engine.port)
    ident = only_connection(c)

    info = c.call("GetConnInfo", ident)
    assert info.hr == 0 and info.result is True
    address, user, directory, activity, file, tick = info.out[0]
    assert (address, user, file) == (LOCALHOST, "bob", "")
    assert directory.rstrip("/") == str(engine.bob_home)
    assert activity in (0, 1) and 0 <= tick < 1 << 32
    assert c.call("GetConnInfo", 4000000000) == Answer(0, False, [None])

    # Nothing moved yet; the last pair is the session's ratio credit.
    conn_stat = c.call("GetConnStat", ident)
    assert conn_stat.hr == 0 and conn_stat.result is True
    assert conn_stat.out[0][:6] == [0] * 6 and len(conn_stat.out[0]) == 8
    assert c.call("GetConnStat", 4000000000) == Answer(0, False, [None])

    stat = c.call("GetServerStat")
    assert stat.hr == 0 and stat.result is True and len(stat.out[0]) == 25
    values = stat.out[0]
    assert values[0:2] == [0, connections_before + 1]  # connections since the start
    assert values[11] == LOCALHOST  # the last connection's address
    now = automation_date_now()
    for index in (10, 12):  # start time, last connection: automation dates
        assert isinstance(values[index], float) and abs(values[index] - now) < 1, (index, values)
    assert values[13] == 0 and values[14] >= 1  # total connections
    ftp.close()


def test_kill_with_a_ban_refuses_the_address_for_the_ban(engine):
    c = attached(engine.socket)
    assert c.call("StartEvent") == OK_TRUE
    ftp = logged_in(engine.port)
    ident = only_connection(c)
    assert c.call("KillConn", ident, 2) == OK_TRUE
    assert ftp.closed_by_server()
    banned_at = time.monotonic()
    assert refused_without_a_byte(engine.port)
    deny = c.wait_event("DenyConnection")
    assert deny.args == [LOCALHOST, 1]
    # Once the ban has run out the address is served again.
    time.sleep(max(0, 2.5 - (time.monotonic() - banned_at)))
    with RawFtp(engine.port) as again:
        assert again.reply() == "220 Server Ready."


# --- configuration changes ----------------------------------------------------------


def test_a_new_port_is_saved_at_once_and_a_restart_listens_there(engine):
    c = attached(engine.socket)
    new_port = free_port()
    conf = c.get("serverConfig").result
    assert c.put("serverConfig", conf.replace(f"<port>{engine.port}</port>", f"<port>{new_port}</port>")) == \
        Answer(0, None, [])
    assert f"<port>{new_port}</port>".encode() in zorad_xml(engine)
    assert wait_listening(engine.port, 1)  # the running listener stays where it is
    assert c.call("StopServer", "") == OK_TRUE
    assert c.call("StartServer") == OK_TRUE
    assert wait_listening(new_port, 10)
    assert not wait_listening(engine.port, 0.5)

    # ... and a new engine process too.
    c.close()
    assert engine.stop() == 0
    again = Engine(engine.home, port=new_port, env={"ZORAD_AUTOMATION_SOCKET": engine.socket}).start()
    try:
        with RawFtp(new_port) as ftp:
            assert ftp.reply() == "220 Server Ready."
    finally:
        again.stop()


def test_an_added_user_logs_in_and_a_disabled_one_is_refused(engine, tmp_path):
    c = attached(engine.socket)
    ann_home = tmp_path / "ann"
    ann_home.mkdir()
    assert c.call("AddUser", "ann", "", user_xml("ann", ann_home, "{clear}Pw-ann1")) == OK_TRUE
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login("ann", "Pw-ann1") == "230 User ann logged in."

    # ann may change her password: it is stored as a digest at once.
    may_change = c.call("GetUserConfig", "ann").result.replace(
        "<changepassword>0</changepassword>", "<changepassword>1</changepassword>")
    assert c.call("SetUserConfig", "ann", may_change) == OK_TRUE
    assert c.call("ChangeUserPassword", "ann", "Pw-ann2") == OK_TRUE
    assert b"Pw-ann2" not in zorad_xml(engine) and b"Pw-ann1" not in zorad_xml(engine)
    assert c.call("AuthUser", "ann", "Pw-ann2") == OK_TRUE
    assert c.call("AuthUser", "ann", "Pw-ann1") == OK_FALSE
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login("ann", "Pw-ann2") == "230 User ann logged in."

    disabled = user_xml("ann", ann_home, "{clear}Pw-ann1", enable=False)
    assert c.call("SetUserConfig", "ann", disabled) == OK_TRUE
    assert b"<enable>0</enable>" in zorad_xml(engine)
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        with pytest.raises(ftplib.error_perm, match="^530 "):
            ftp.login("ann", "Pw-ann1")


def test_malformed_xml_changes_and_saves_nothing(engine):
    c = attached(engine.socket)
    before = zorad_xml(engine)
    mtime = os.stat(engine.home / "zorad.xml").st_mtime_ns
    assert c.put("serverConfig", "<server_conf><port>1</port>").hr == 1
    assert c.call("SetUserConfig", "bob", "<user name='bob'><enable>0</enable>") == Answer(1, False, [])
    assert c.call("AddUser", "eve", "", "<user name='eve'>") == Answer(1, False, [])
    assert c.call("AddGroup", "g", "not xml at all") == Answer(1, False, [])
    assert c.put("serverReplyConfig", "<zoradreply><i>x</i>").hr == 1
    assert zorad_xml(engine) == before and os.stat(engine.home / "zorad.xml").st_mtime_ns == mtime
    assert not (engine.home / "zoradreply.xml").exists()
    assert c.call("GetUserConfig", "eve") == Answer(0, "", [])
    with ftplib.FTP() as ftp:  # bob still logs in
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login("bob", "Secret1").startswith("230 ")


def xmllint_refusal(path):
    """xmllint's complaint about the document at |path|, or "" when it reads it."""
    lint = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True, text=True, timeout=30)
    return lint.stderr if lint.returncode != 0 else ""


@pytest.mark.parametrize("bad", ["\uffff", "\ufffe", "\x01"])
def test_a_text_no_document_could_hold_never_reaches_one(engine, bad):
    """Characters XML 1.0 forbids: refused in a name, and in any other text
    too, so that xmllint (and every other parser) reads what the engine
    writes and nothing is stored other than it was sent. (Before, a name
    with U+FFFF was accepted and zorad.xml no longer parsed elsewhere, and
    <notes>a\uFFFFb</notes> was answered True and kept as a\uFFFDb.)"""
    c = attached(engine.socket)
    assert c.call("AddGroup", "staff", user_xml("staff", engine.bob_home)) == OK_TRUE
    assert c.call("AddUser", f"eve{bad}", "", user_xml("eve", engine.bob_home)) == OK_FALSE
    assert c.call("AddGroup", f"crew{bad}", user_xml("crew", engine.bob_home)) == OK_FALSE
    assert c.call("ChangeUserName", "bob", f"bob{bad}") == OK_FALSE
    assert c.call("ChangeGroupName", "staff", f"staff{bad}") == OK_FALSE
    assert c.call("SetUserConfig", f"bob{bad}", user_xml("bob", engine.bob_home)) == OK_FALSE
    before = zorad_xml(engine)
    notes = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<notes>a{bad}b</notes>\n")
    assert c.call("SetUserConfig", "bob", notes) == Answer(1, False, [])
    assert c.put("serverReplyConfig", f"<zoradreply><i>a{bad}b</i></zoradreply>").hr == 1
    assert zorad_xml(engine) == before
    for document in ("zorad.xml", "zoradstat.xml"):
        assert xmllint_refusal(engine.home / document) == "", document
    assert "\ufffd" not in zorad_xml(engine).decode()
    assert c.call("GetUserConfig", f"bob{bad}") == Answer(0, "", [])
    # A noncharacter a document may hold is kept as it came.
    kept = user_xml("bob", engine.bob_home, "{clear}Secret1", extra="<notes>a\ufdd0b\U0010fffd</notes>\n")
    assert c.call("SetUserConfig", "bob", kept) == OK_TRUE
    assert "<notes>a\ufdd0b\U0010fffd</notes>" in zorad_xml(engine).decode()


def refused(answer):
    """A change refused: as a name is (False), or as a text that is no
    document is (S_FALSE)."""
    return answer in (OK_FALSE, Answer(1, False, []), Answer(1, None, []))


# A path or an FTP name of an account or of the server that holds a control
# or hidden character (the table the logs escape by: C0, DEL, C1 with NEL,
# separators, format and bidirectional characters, default ignorables,
# private use, noncharacters) is refused as a name is, not stored: it would
# show as another place, or be another place after the next start. (Before,
# <homedir> with U+0001 was accepted and saved as U+FFFD without a word,
# and a home ending in NEL or a welcome file ending in CSI was stored.)
@pytest.mark.parametrize("bad", ["\x01", "\x1f", "\x7f", "\uffff", "\u0085", "\u009b", "\u2028", "\u202e",
                                 "\u200b", "\u034f", "\u115f", "\ue000", "\ufdd0", "\U000e0041"])
def test_a_path_with_a_control_or_hidden_character_is_refused_as_a_name_is(engine, bad):
    c = attached(engine.socket)
    home = f"{engine.bob_home}/a{bad}b"
    vdir = ("<virtualdir><vdir><realpath>{}</realpath><mappedtopath>{}</mappedtopath>"
            "<virtualname>{}</virtualname><visibleinlist>1</visibleinlist><showaslink>0</showaslink></vdir>"
            "</virtualdir>\n")
    here = str(engine.bob_home)
    accounts = [
        user_xml("bob", home, "{clear}Secret1"),
        user_xml("bob", f"{engine.bob_home}{bad}", "{clear}Secret1"),
        user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<welcomefile>w{bad}.txt</welcomefile>\n"),
        user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<welcomefile>w.txt{bad}</welcomefile>\n"),
        user_xml("bob", engine.bob_home, "{clear}Secret1").replace(f"<access>RLI,{here}<", f"<access>RLI,{here}{bad}<"),
        user_xml("bob", engine.bob_home, "{clear}Secret1", extra=vdir.format(here + bad, here, "v")),
        user_xml("bob", engine.bob_home, "{clear}Secret1", extra=vdir.format(here, here + bad, "v")),
        user_xml("bob", engine.bob_home, "{clear}Secret1", extra=vdir.format(here, here, f"v{bad}")),
        user_xml("bob", engine.bob_home, "{clear}Secret1",
                 extra=f"<virtuallink><vlink>l{bad},{here}</vlink></virtuallink>\n"),
    ]
    bob = c.call("GetUserConfig", "bob").result
    for account in accounts:
        assert refused(c.call("SetUserConfig", "bob", account)), account
        assert refused(c.call("AddUser", "eve", "", account)), account
        assert refused(c.call("AddGroup", "crew", account)), account
        assert refused(c.call("SetGroupConfig", "crew", account)), account
    assert c.call("AddUser", f"eve{bad}", "", user_xml("eve", engine.bob_home)) == OK_FALSE
    assert c.call("ChangeUserName", "bob", f"b{bad}ob") == OK_FALSE
    conf = c.get("serverConfig").result
    for element in ("welcomefile", "logfile"):
        assert f"</{element}>" in conf
        bent = conf.replace(f"</{element}>", f"x{bad}y</{element}>", 1)
        assert c.put("serverConfig", bent).hr == 1, element
    assert "\ufffd" not in zorad_xml(engine).decode()
    assert bad not in zorad_xml(engine).decode()
    assert c.call("GetUserConfig", "bob").result == bob
    assert c.get("serverConfig").result == conf
    assert c.call("GetUserConfig", "eve") == Answer(0, "", [])
    # The same characters elsewhere in an account: kept as they came where a
    # document can hold them, else the whole text is refused.
    notes = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<notes>a{bad}b</notes>\n")
    if bad in ("\x01", "\x1f", "\uffff"):
        assert c.call("SetUserConfig", "bob", notes) == Answer(1, False, [])
    else:
        assert c.call("SetUserConfig", "bob", notes) == OK_TRUE
        assert f"<notes>a{bad}b</notes>" in zorad_xml(engine).decode()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login("bob", "Secret1").startswith("230 ")


def test_accepted_changes_survive_a_restart(engine):
    c = attached(engine.socket)
    bob = c.call("GetUserConfig", "bob").result
    changed = bob.replace("<maxconnections>0</maxconnections>", "<maxconnections>7</maxconnections>")
    assert changed != bob
    assert c.call("SetUserConfig", "bob", changed) == OK_TRUE
    assert c.call("AddGroup", "staff", user_xml("staff", engine.bob_home)) == OK_TRUE
    c.close()
    assert engine.stop() == 0
    again = Engine(engine.home, port=engine.port, env={"ZORAD_AUTOMATION_SOCKET": engine.socket}).start()
    try:
        wait_for_socket(engine.socket, again)
        c = attached(engine.socket)
        assert "<maxconnections>7</maxconnections>" in c.call("GetUserConfig", "bob").result
        assert c.call("GetGroupConfig", "staff").result.startswith('<user name="staff">')
        c.close()
    finally:
        again.stop()


# --- events ---------------------------------------------------------------------------


def session_events(client, ident):
    """The events of connection |ident| up to its DisConnect."""
    end = client.wait_event("DisConnect", where=lambda e: e.args[0] == ident)
    mine = [e for e in client.events if e.args and e.args[0] == ident]
    client.events.clear()
    return mine + [end]


def test_events_of_a_scripted_session(engine):
    c = attached(engine.socket)
    assert c.call("StartEvent") == OK_TRUE
    ftp = RawFtp(engine.port)
    assert ftp.reply() == "220 Server Ready."
    ident = c.wait_event("NewConnection").args[0]
    assert ftp.command("USER bob") == "331 Password required for bob."
    assert ftp.command("PASS Secret1") == "230 User bob logged in."
    credit = c.call("GetConnStat", ident).out[0][6:]
    cwd = ftp.command("CWD /")
    assert ftp.command("QUIT") == "221 Bye bye."
    ftp.close()

    got = session_events(c, ident)
    texts = [(e.name, e.args[1:]) for e in got]
    assert texts[:5] == [
        ("ServerReply", ["220 Server Ready."]),
        ("ClientCmd", ["USER bob"]),
        ("ServerReply", ["331 Password required for bob."]),
        ("ClientCmd", ["PASS ******"]),
        ("Login", ["bob"]),
    ], texts
    assert texts[5] == ("ServerReply", ["230 User bob logged in."])
    if cwd.startswith("250 "):
        change = [t for t in texts if t[0] == "ChangeDir"]
        assert change and change[0][1][0].rstrip("/") == str(engine.bob_home)
    # A command is logged as its word, a blank and its argument (none here).
    assert texts[-3:-1] == [("ClientCmd", ["QUIT "]), ("ServerReply", ["221 Bye bye."])]
    assert texts[-1] == ("DisConnect", [[0] * 6 + credit])
    assert not any("Secret1" in str(e.args) for e in got)


def test_spying_and_pausing(engine):
    c = attached(engine.socket)
    conf = c.get("serverConfig").result
    start = conf.index("<screen_log>")
    quiet = conf[:start] + conf[start:].replace("<log_command>1</log_command>", "<log_command>0</log_command>", 1) \
        .replace("<log_reply>1</log_reply>", "<log_reply>0</log_reply>", 1) \
        .replace("<log_morecommand>1</log_morecommand>", "<log_morecommand>0</log_morecommand>", 1) \
        .replace("<log_morereply>1</log_morereply>", "<log_morereply>0</log_morereply>", 1)
    assert quiet != conf
    assert c.put("serverConfig", quiet) == Answer(0, None, [])
    assert c.call("StartEvent") == OK_TRUE
    spied = logged_in(engine.port)
    ident = only_connection(c)
    other = logged_in(engine.port)

    def commands():
        return [(e.args[0], e.args[1]) for e in c.drain() if e.name == "ClientCmd"]

    assert spied.command("NOOP").startswith("200 ") and commands() == []
    assert c.call("SpyConn", ident) == OK_TRUE
    assert spied.command("NOOP").startswith("200 ") and other.command("NOOP").startswith("200 ")
    assert commands() == [(ident, "NOOP ")]
    assert c.call("PauseEvent") == OK_TRUE
    assert spied.command("NOOP").startswith("200 ") and commands() == []
    assert c.call("ContinueEvent") == OK_TRUE
    assert c.call("StopSpy", ident) == OK_TRUE
    assert spied.command("NOOP").startswith("200 ") and commands() == []
    spied.close()
    other.close()


def test_transfer_events(engine):
    (engine.bob_home / "data.bin").write_bytes(b"x" * 70000)
    c = attached(engine.socket)
    assert c.call("StartEvent") == OK_TRUE
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("bob", "Secret1")
        received = bytearray()
        try:
            ftp.retrbinary("RETR data.bin", received.extend)
        except ftplib.error_perm as error:
            pytest.skip(f"downloads are not served yet: {error}")
    begin = c.wait_event("BeginSendFile")
    over = c.wait_event("SendFileOver")
    assert begin.args[1] == over.args[1] == str(engine.bob_home / "data.bin")
    assert over.args[2] == 70000 and over.args[3] >= 0


def test_names_that_are_not_utf8_cross_the_wire_byte_for_byte(engine):
    """inv\xff.txt and inv\xfe.txt once both reached the window as
    inv\uFFFD.txt, a path that exists nowhere; a password typed in another
    code page could not be sent at all."""
    names = [b"inv\xff.txt", b"inv\xfe.txt", b"caf\xe9 \xc3\xa9.txt"]
    for name in names:
        with open(bytes(engine.bob_home) + b"/" + name, "wb") as made:
            made.write(name)
    c = attached(engine.socket)
    assert c.call("StartEvent") == OK_TRUE
    with ftplib.FTP(encoding="latin-1") as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("bob", "Secret1")
        for name in names:
            received = bytearray()
            ftp.retrbinary("RETR " + name.decode("latin-1"), received.extend)
            assert bytes(received) == name
    for name in names:
        over = c.wait_event("SendFileOver")
        assert wire_bytes(over.args[1]) == bytes(engine.bob_home) + b"/" + name

    # The other way: a password of bytes that are not UTF-8.
    may_change = c.call("GetUserConfig", "bob").result.replace(
        "<changepassword>0</changepassword>", "<changepassword>1</changepassword>")
    assert c.call("SetUserConfig", "bob", may_change) == OK_TRUE
    assert c.call("ChangeUserPassword", "bob", wire_text(b"Gr\xfc\xdfe")) == OK_TRUE
    assert c.call("AuthUser", "bob", wire_text(b"Gr\xfc\xdfe")) == OK_TRUE
    assert c.call("AuthUser", "bob", wire_text(b"Gr\xfc\xdf\xe9")) == OK_FALSE
    with ftplib.FTP(encoding="latin-1") as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        assert ftp.login("bob", "Gr\xfc\xdfe").startswith("230 ")


# --- who may connect, and listeners that do not read --------------------------------------


requires_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")


def run_as_nobody(socket_path, groups=None):
    """Runs a tiny client as user nobody (with |groups| as its supplementary
    groups) and returns what it saw: "answer" or "closed"."""
    script = (
        "import json, socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.settimeout(5)\n"
        "s.connect(sys.argv[1])\n"
        "try:\n"
        "    s.sendall(b'{\"id\":0,\"create\":\"ZServer\"}\\n')\n"
        "    data = s.recv(4096)\n"
        "except (ConnectionResetError, BrokenPipeError):\n"
        "    data = b''\n"
        "print('answer' if data else 'closed')\n")
    command = ["setpriv", "--reuid=nobody", "--regid=nogroup"]
    command += [f"--groups={','.join(str(g) for g in groups)}"] if groups else ["--clear-groups"]
    command += ["/usr/bin/python3", "-c", script, socket_path]
    done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    return done.stdout.strip() or done.stderr.strip()


@requires_root
def test_a_peer_that_is_no_administrator_is_refused(engine_home, start_engine, socket_path):
    group = grp.getgrnam("adm")
    engine = start_engine(engine_home(), env={"ZORAD_AUTOMATION_SOCKET": socket_path,
                                              "ZORAD_ADMIN_GROUP": "adm"})
    wait_for_socket(socket_path, engine)
    # The socket is for the administrators' group ...
    assert os.stat(os.path.dirname(socket_path)).st_gid == group.gr_gid
    assert os.stat(socket_path).st_gid == group.gr_gid
    assert oct(os.stat(socket_path).st_mode & 0o777) == "0o660"
    assert run_as_nobody(socket_path, groups=[group.gr_gid]) == "answer"
    # ... and a peer outside it is closed even when it can reach the socket.
    os.chmod(os.path.dirname(socket_path), 0o755)
    os.chmod(socket_path, 0o666)
    assert run_as_nobody(socket_path) == "closed"
    assert wait_until(lambda: any("automation client refused: uid 65534" in line
                                  for line in engine.error_log()))


MAX_AUTOMATION_CONNECTIONS = 64


def test_a_flood_of_automation_connections_is_capped_and_ftp_logins_go_on(engine):
    def admitted():
        """A new ZServer, or None when the engine closed the connection."""
        try:
            return Automation(engine.socket, timeout=TIMEOUT)
        except (OSError, EOFError, AutomationError, ValueError):
            return None

    held = []
    try:
        while len(held) <= MAX_AUTOMATION_CONNECTIONS + 10:
            client = admitted()
            if client is None:
                break
            held.append(client)
        # Connections of the engine's start-up probes may still be ending.
        assert MAX_AUTOMATION_CONNECTIONS - 2 <= len(held) <= MAX_AUTOMATION_CONNECTIONS
        refusal = f"automation client refused: {MAX_AUTOMATION_CONNECTIONS} automation connections are open, " \
                  "the most there may be"
        flood = []
        for _ in range(300):  # each is closed at once, never answered
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.settimeout(TIMEOUT)
            peer.connect(engine.socket)
            flood.append(peer)
        for peer in flood:
            assert peer.recv(64) == b""
            peer.close()
        with logged_in(engine.port) as ftp:  # descriptors are left for FTP
            assert ftp.command("NOOP").startswith("200 ")
        assert [line for line in engine.error_log() if line.startswith("automation client")] == [refusal]

        held.pop().close()
        late = []
        assert wait_until(lambda: late.append(admitted()) or late[-1] is not None)
        held.append(late[-1])
        assert late[-1].call("AttachServer", "default") == OK_TRUE
        summary = [line for line in engine.error_log() if line.startswith("automation clients refused while")]
        assert len(summary) == 1 and int(summary[0].rsplit(": ", 1)[1]) >= 301, engine.error_log()
    finally:
        for client in held:
            client.close()


def test_a_listener_that_falls_behind_loses_log_lines_not_its_connection_and_slows_nobody(engine):
    stuck = attached(engine.socket)
    assert stuck.call("StartEvent") == OK_TRUE
    watcher = attached(engine.socket)  # a listener that keeps up
    assert watcher.call("StartEvent") == OK_TRUE

    # 20000 commands: 40000 log events for each listener, far more than the
    # stuck one's queue holds. The session is never held up by it.
    ftp = logged_in(engine.port)
    batch = "NOOP\r\n" * 200
    seen = 0
    for _ in range(100):
        ftp.send(batch)
        for _ in range(200):
            assert ftp.reply() == "200 NOOP command okay."
        seen += len(watcher.drain(quiet=0.01))
    ftp.close()
    assert seen > 0

    # The stuck listener was not dropped: once it reads, it gets what was
    # queued, is told how many lines it missed, and state events still come.
    missed = stuck.drain(quiet=1.0)
    with RawFtp(engine.port) as again:
        assert again.reply() == "220 Server Ready."
    assert stuck.wait_event("NewConnection")
    missed += stuck.drain(quiet=0.3)
    notices = [e for e in missed if e.name == "SysMessage" and re.match(r"\d+ connection log lines? (was|were) skipped", e.args[1])]
    assert notices, [e.name for e in missed][-20:]
    assert not any("dropped" in line for line in engine.error_log())
    # The other one still listens.
    with RawFtp(engine.port) as again:
        assert again.reply() == "220 Server Ready."
    assert watcher.wait_event("NewConnection")


# The notice of skipped lines used to wait for the next event: on a server
# that went quiet after the flood, it never came. It is told within a
# minute (a few seconds) whether or not anything else happens.
def test_lines_skipped_for_a_listener_are_told_on_a_quiet_server(engine):
    stuck = attached(engine.socket)
    assert stuck.call("StartEvent") == OK_TRUE
    ftp = logged_in(engine.port)
    batch = "NOOP\r\n" * 200
    for _ in range(100):
        ftp.send(batch)
        for _ in range(200):
            assert ftp.reply() == "200 NOOP command okay."
    # The session stays, quiet: nothing follows the flood. The engine has
    # handed its events to the connection before the listener reads again.
    time.sleep(3)
    skipped = re.compile(r"\d+ connection log lines? (was|were) skipped")
    notice = stuck.wait_event("SysMessage", timeout=50, where=lambda e: skipped.match(e.args[1]))
    assert int(notice.args[1].split()[0]) > 0
    ftp.close()


def test_a_listener_that_never_reads_does_not_hold_up_fifty_parallel_downloads(engine_home, start_engine,
                                                                               socket_path, tmp_path):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    data = os.urandom(1 << 20)
    (bob_home / "data.bin").write_bytes(data)
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1")],
                       server_conf={"maxconns_perip": "200"})
    engine = start_engine(home, env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    wait_for_socket(socket_path, engine)
    stuck = attached(socket_path)
    assert stuck.call("StartEvent") == OK_TRUE
    # From here on nothing reads the stuck listener's socket. Long commands
    # fill it, so that its events back up in the engine while the
    # downloads run.
    with logged_in(engine.port) as filler:
        filler.send(("NOOP " + "x" * 4000 + "\r\n") * 200)
        for _ in range(200):
            assert filler.reply() == "200 NOOP command okay."
    # Events reach the socket from the listener's own queue, after the
    # replies the filler has read: wait for them rather than race them.
    def unread():
        pending = array.array("i", [0])
        fcntl.ioctl(stuck.sock.fileno(), termios.FIONREAD, pending)
        return pending[0]

    assert wait_until(lambda: unread() > 100000, timeout=20), unread()

    # Held up by the stuck listener, a download would wait on a reply that
    # never comes; each wait is bounded, and the bound says nothing of how
    # fast the machine is.
    def download(_):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", engine.port, timeout=120)
            ftp.login("bob", "Secret1")
            received = bytearray()
            ftp.retrbinary("RETR data.bin", received.extend)
            ftp.quit()
            return bytes(received)

    with concurrent.futures.ThreadPoolExecutor(50) as pool:
        results = list(pool.map(download, range(50)))
    assert all(result == data for result in results)

    # The engine still answers FTP clients and automation calls.
    with logged_in(engine.port) as again:
        assert again.command("NOOP") == "200 NOOP command okay."
    other = attached(socket_path)
    assert other.get("serverStarted") == OK_TRUE
    assert other.call("GetServerStat").hr == 0


def test_a_local_server_ends_after_its_last_client(engine_home, socket_path):
    home = engine_home(server_conf={"autostart": "0"})
    engine = Engine(home, args=["--local-server"], env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    engine.start(wait=False)
    try:
        wait_for_socket(socket_path, engine)
        client = attached(socket_path)
        assert client.get("serverStarted") == OK_FALSE
        time.sleep(1)
        assert engine.running()  # a client is connected
        client.close()
        assert engine.process.wait(20) == 0
    finally:
        engine.kill()
    assert not os.path.exists(socket_path)
