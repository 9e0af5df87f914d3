"""The administration program's configuration model against the real engine.

The program zora_model_driver ($ZORA_MODEL_DRIVER) is built from the model
(admin/model) and the automation client (platform/ipc) alone: it reads the
engine's texts into the model objects, lets scripted dialogs change them and
sends them back as the administration program does. Each test runs it for
one scenario against an engine started here, then looks at the result the
way an operator would: with FTP clients and in the engine's documents.
"""

import ftplib
import io
import os
import subprocess
from xml.sax.saxutils import escape

import pytest

from ftp_raw import RawFtp
from test_event_actions import make_recorder, of_event, wait_records
from zora_automation import Answer, attached
from zora_engine import free_port, render_config, render_stats, wait_listening

DRIVER_TIMEOUT = 60.0


def xml_text(text):
    return escape(text, {'"': "&quot;", "'": "&apos;"})


GROUP = 'staff & "co"'
ZOE_PASSWORD = "p&w<\"'>"
WELCOME_FILE = 'it\'s <me> & "you".txt'


def account(name, home, password, rights, extra_dir):
    """A <user> element with a value other than the engine's default
    wherever one can be, and texts that need escaping."""
    home = xml_text(str(home))
    extra_dir = xml_text(str(extra_dir))
    return (
        f'<user name="{xml_text(name)}">\r\n'
        "<enable>1</enable>\r\n<explicit_ssl_logintype>both</explicit_ssl_logintype>\r\n"
        f"<password>{xml_text(password)}</password>\r\n<changepassword>1</changepassword>\r\n"
        f"<homedir>{home}</homedir>\r\n<maxdownloadspeed>10240</maxdownloadspeed>\r\n"
        "<maxuploadspeed>20480</maxuploadspeed>\r\n<maxftpcmdlength>512</maxftpcmdlength>\r\n"
        "<maxconnections>9</maxconnections>\r\n<maxconns_perip>8</maxconns_perip>\r\n"
        "<maxuploadfilesizeH>1</maxuploadfilesizeH><maxuploadfilesize>7</maxuploadfilesize>\r\n"
        "<sessiontimeout>3600</sessiontimeout>\r\n<hidehiddenfile>0</hidehiddenfile>\r\n"
        "<delpartialfile>1</delpartialfile>\r\n"
        f"<welcomefile>{xml_text(WELCOME_FILE)}</welcomefile>\r\n"
        "<autodelete>\r\n<enable>0</enable>\r\n<autodeletetime>2098-07-15T12:30:45</autodeletetime>\r\n"
        "</autodelete>\r\n"
        f"<diraccess>\r\n<access>{rights},{home}</access>\r\n<access>RL,{extra_dir}</access>\r\n</diraccess>\r\n"
        "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n<ip>+127.0.0.0/8</ip>\r\n<ip>-10.1.2.3</ip>\r\n"
        "</ipaccess>\r\n"
        "<idle>\r\n<timeout>600</timeout>\r\n<nofiletransfer>1</nofiletransfer>\r\n<nochangedir>1</nochangedir>\r\n"
        "<idlecommand>NOOP;STAT&amp;X</idlecommand>\r\n</idle>\r\n"
        "<virtualdir>\r\n<vdir>\r\n"
        f"<realpath>{extra_dir}</realpath>\r\n<mappedtopath>{home}</mappedtopath>\r\n"
        "<virtualname>pub &amp; more</virtualname>\r\n<visibleinlist>0</visibleinlist>\r\n"
        "<showaslink>1</showaslink>\r\n</vdir>\r\n</virtualdir>\r\n"
        "<virtuallink>\r\n<resolvelinkfile>1</resolvelinkfile>\r\n"
        f"<vlink>docs &amp; co,{extra_dir}</vlink>\r\n</virtuallink>\r\n"
        "<uploadaccess>\r\n<allow_nomatch>1</allow_nomatch>\r\n<file>-*.exe</file>\r\n<file>+*.t&amp;t</file>\r\n"
        "</uploadaccess>\r\n"
        "<ratio>\r\n<enable>0</enable>\r\n<countmethod>bytes_allsession</countmethod>\r\n"
        "<downloadratio>3</downloadratio>\r\n<uploadratio>2</uploadratio>\r\n"
        "<initialcreditH>2</initialcreditH><initialcredit>5</initialcredit>\r\n</ratio>\r\n"
        "<diskquota>\r\n<enable>0</enable>\r\n<maxquotaH>3</maxquotaH><maxquota>11</maxquota>\r\n</diskquota>\r\n"
        "<notes>notes &amp; &lt;more&gt; &quot;here&quot; &#233;t&#233;</notes>\r\n"
        "</user>\r\n")


# Settings of <server_conf> other than the shipped template's, with texts
# that need escaping. The server stays reachable: no address rule refuses
# loopback and the anti-hammer check stays off.
SERVER_CONF = {
    "ssl_type": "TLSv1",
    "maxconnections": "150",
    "maxconns_perip": "40",
    "maxloginfailed": "4",
    "logintimeout": "40",
    "transfertimeout": "50000",
    "FXPenable": "1",
    "lowercasepath": "0",
    "deltorecylebin": "1",
    "welcomefile": "wel &amp; come &lt;1&gt;.txt",
    "inseconds": "61",
    "blockseconds": "301",
    "maxcachedlisting": "100",
    "out_ip": "ftp.example.com",
    "ignoreout_ip": "192.168.0.0/16",
    "logfile": "ftp &amp; more.log",
    "logfiletype": "weekly",
}

EVENT_TYPES = [
    "ondir_created", "ondir_deleted", "onfile_deleted", "onfile_downloaded",
    "onfile_renamed", "onfile_uploaded", "onfile_uploadfailed", "onuser_login",
    "onuser_logout", "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect",
]

# A rule under <advanced>: no dialog edits these, so the model must send
# them back as it read them.
ADVANCED = ('<event type="onuser_logout">\r\n<rule name="night &amp; day">\r\n<enabled>1</enabled>\r\n'
            "<user>!bob</user>\r\n<ip>10.0.0.*</ip>\r\n<time>22:00-06:00</time>\r\n<reserved1></reserved1>\r\n"
            "<reserved2></reserved2>\r\n<command>/bin/true &quot;$(USER)&quot;</command>\r\n<stop>1</stop>\r\n"
            "</rule>\r\n</event>\r\n")


def event_document():
    general = "".join(
        f'<event type="{event}">{xml_text("/bin/true " + event + " & <$(USER)>") if i % 3 == 0 else ""}'
        "</event>\r\n" for i, event in enumerate(EVENT_TYPES))
    return (f'<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n{general}</general>\r\n'
            f"<advanced>\r\n{ADVANCED}</advanced>\r\n</zoradevent>")


def reply_document():
    texts = ["Zora & <friends> greet \"you\"", "Bye, $(USER).", "", "Too many & more"]
    return "<zoradreply>\r\n" + "".join(f"<i>{xml_text(t)}</i>\r\n" for t in texts) + "</zoradreply>"


def configuration(port, tmp_path):
    """zorad.xml: the shipped template with SERVER_CONF, the user bob (no
    group, read and list rights only) and the group 'staff & "co"' with the
    user zoë."""
    folders = {name: tmp_path / name for name in ("ftp", "bob", "zoe", "pub & co", "staff")}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
    text = render_config(port, folders["ftp"], [
        account("bob", folders["bob"], "{clear}Secret1", "RLI", folders["pub & co"])])
    for name, value in SERVER_CONF.items():
        start = text.index(f"<{name}>")
        text = text[: start + len(name) + 2] + value + text[text.index(f"</{name}>", start):]
    text = text.replace("<deny_nomatch>0</deny_nomatch>\n</ipaccess>",
                        "<deny_nomatch>0</deny_nomatch>\n<ip>+127.0.0.1</ip>\n<ip>-10.0.0.0/8</ip>\n</ipaccess>", 1)
    text = text.replace("<freefiles>\n", "<freefiles>\n<file>read&amp;me.txt</file>\n<file>*.nfo</file>\n", 1)
    text = text.replace("<outbound>\n", f"<outbound>\n<tfc_item>10,60,{xml_text(str(folders['pub & co']))}"
                        "</tfc_item>\n", 1)
    text = text.replace("<log_nomatch>1</log_nomatch>\n</logip>\n</file_log>",
                        "<log_nomatch>0</log_nomatch>\n<ip>+127.0.0.1</ip>\n</logip>\n</file_log>", 1)
    group = ('<group name="staff &amp; &quot;co&quot;">\r\n'
             + account(GROUP, folders["staff"], "", "RLI", folders["pub & co"])
             + account("zoë", folders["zoe"], "{clear}" + ZOE_PASSWORD, "RWLI", folders["pub & co"])
             + "</group>\r\n")
    return text.replace("</nogroup>", "</nogroup>\r\n" + group, 1), folders


@pytest.fixture
def engine(tmp_path, port, start_engine, socket_path):
    home = tmp_path / "home"
    home.mkdir()
    zorad, folders = configuration(port, tmp_path)
    (home / "zorad.xml").write_text(zorad)
    (home / "zoradstat.xml").write_text(render_stats())
    (home / "zoradevent.xml").write_text(event_document())
    (home / "zoradreply.xml").write_text(reply_document())
    started = start_engine(home, env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    started.socket = socket_path
    started.folders = folders
    return started


def drive(engine, *args):
    """Runs the model driver for one scenario; its output on success."""
    program = os.environ.get("ZORA_MODEL_DRIVER")
    assert program and os.access(program, os.X_OK), "ZORA_MODEL_DRIVER does not name the built driver"
    done = subprocess.run([program, engine.socket, *args], capture_output=True, text=True,
                          timeout=DRIVER_TIMEOUT)
    assert done.returncode == 0, f"{args}: {done.stderr}\n{engine.diagnostics()}"
    return done.stdout


def document(engine, name):
    return (engine.home / name).read_bytes()


def test_every_object_read_and_sent_back_leaves_the_engine_unchanged(engine):
    # The engine writes its documents in its own form first, so that what the
    # model sends back can be compared with them byte for byte.
    # A password sent as "{clear}" and a text is stored as its digest, so
    # the accounts go through the engine once too.
    c = attached(engine.socket)
    for prop in ("serverConfig", "serverReplyConfig", "serverEventConfig"):
        assert c.put(prop, c.get(prop).result) == Answer(0, None, [])
    for name in ("anonymous", "bob", "zoë"):
        assert c.call("SetUserConfig", name, c.call("GetUserConfig", name).result) == Answer(0, True, [])
    assert c.call("SetGroupConfig", GROUP, c.call("GetGroupConfig", GROUP).result) == Answer(0, True, [])
    assert b"{clear}" not in document(engine, "zorad.xml")
    setting = c.get("serverSetting").result
    # The fixture reached the engine: the round trip is not one of defaults.
    for value in ("<ssl_type>TLSv1</ssl_type>", "<out_ip>ftp.example.com</out_ip>",
                  '<group name="staff &amp; &quot;co&quot;">', '<user name="zoë">',
                  "<maxuploadfilesizeH>1</maxuploadfilesizeH>", "<virtualname>pub &amp; more</virtualname>"):
        assert value in setting, value
    assert "night &amp; day" in c.get("serverEventConfig").result
    before = {name: document(engine, name) for name in ("zorad.xml", "zoradreply.xml", "zoradevent.xml")}
    c.close()

    assert drive(engine, "round-trip") == "unchanged: server, 1 groups, 3 users, replies, events\n"
    for name, text in before.items():
        assert document(engine, name) == text, name
    # The passwords, escaped on the way, still let their users in.
    for user, password in (("bob", "Secret1"), ("zoë", ZOE_PASSWORD)):
        with ftplib.FTP(encoding="utf-8") as ftp:
            ftp.connect("127.0.0.1", engine.port, timeout=10)
            assert ftp.login(user, password).startswith("230 ")


def test_a_port_set_through_the_model_serves_after_a_restart(engine):
    new_port = free_port()
    drive(engine, "set-port", str(new_port))
    assert f"<port>{new_port}</port>".encode() in document(engine, "zorad.xml")
    assert wait_listening(new_port, 10)
    with RawFtp(new_port) as ftp:
        assert ftp.reply().startswith("220 ")
    assert not wait_listening(engine.port, 0.5)


def store(port, name, data=b"model"):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=10)
        ftp.login("bob", "Secret1")
        return ftp.storbinary(f"STOR {name}", io.BytesIO(data))


def test_rights_set_through_the_model_decide_an_upload(engine):
    bob = engine.folders["bob"]
    with pytest.raises(ftplib.error_perm, match="^550 "):
        store(engine.port, "first.txt")
    assert not (bob / "first.txt").exists()

    drive(engine, "set-rights", "bob", "RWLI")
    assert store(engine.port, "second.txt").startswith("226")
    assert (bob / "second.txt").read_bytes() == b"model"

    drive(engine, "set-rights", "bob", "RLI")
    with pytest.raises(ftplib.error_perm, match="^550 "):
        store(engine.port, "third.txt")
    assert not (bob / "third.txt").exists()


def test_reply_texts_set_through_the_model_reach_the_client(engine):
    drive(engine, "set-reply", "0", 'Hello & <welcome> "friend"')
    drive(engine, "set-reply", "13", "No entry for you.")
    with RawFtp(engine.port) as ftp:
        assert ftp.reply() == '220 Hello & <welcome> "friend"'
        assert ftp.command("USER bob").startswith("331 ")
        assert ftp.command("PASS wrong") == "530 No entry for you."
    replies = document(engine, "zoradreply.xml").decode()
    assert "<i>Hello &amp; &lt;welcome&gt; &quot;friend&quot;</i>" in replies
    assert "<i>No entry for you.</i>" in replies


def test_an_event_command_line_set_through_the_model_is_kept_and_runs(engine, tmp_path):
    program, out = make_recorder(tmp_path / "recorder")
    line = f'"{program}" "{out}" model-login $(USER) "a & <b>"'
    drive(engine, "set-event", "onuser_login", line)
    events = document(engine, "zoradevent.xml").decode()
    assert f'<event type="onuser_login">{xml_text(line)}</event>' in events
    assert ADVANCED in events  # the rules no dialog edits are still there

    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("bob", "Secret1")
    found = wait_records(out, lambda f: of_event(f, "model-login"))
    assert of_event(found, "model-login") == [["model-login", "bob", "a & <b>"]]


def test_a_user_made_from_the_models_initial_values_logs_in_and_uploads(engine, tmp_path):
    home = tmp_path / "new & user"
    home.mkdir()
    drive(engine, "add-user", "newcomer", GROUP, str(home), "Pw&<1>", "RWLI")
    c = attached(engine.socket)
    setting = c.get("serverSetting").result
    group = setting[setting.index('<group name="staff &amp; &quot;co&quot;">'):]
    assert '<user name="newcomer">' in group[:group.index("</group>")]
    c.close()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        assert ftp.login("newcomer", "Pw&<1>").startswith("230 ")
        assert ftp.storbinary("STOR hello.txt", io.BytesIO(b"hi")).startswith("226")
        assert ftp.nlst() == ["hello.txt"]
    assert (home / "hello.txt").read_bytes() == b"hi"


def test_a_credit_set_through_the_model_reaches_the_statistics(engine):
    c = attached(engine.socket)
    assert c.call("ChangeUserStat", "bob", "currentquota", 7) == Answer(0, True, [])
    credit = (1 << 32) + 12345
    drive(engine, "set-credit", "bob", str(credit))
    stat = c.call("GetUserStat", "bob")
    assert stat.result is True and stat.out[0][:4] == [0, 7, 1, 12345]
    assert b"<currentcreditH>1</currentcreditH><currentcredit>12345</currentcredit>" in \
        document(engine, "zoradstat.xml")
