"""The server's dialogs of the administration program against the real engine.

zora_admin_driver ($ZORA_ADMIN_DRIVER) opens the real dialogs offscreen
through the configuration objects' Edit, as the main window does, and plays
the user: it types into the rows, clicks the buttons, opens the rule list
editor, and presses OK (tests/e2e/admin_driver/server_dialogs_scenarios.cpp).
Each test then judges the result as an operator would: in the engine's
documents and with an FTP client.
"""

import ftplib
import os
import re
import shutil
import socket
import subprocess
import tempfile

import pytest

from ftp_raw import RawFtp, wait_until
from test_event_actions import make_recorder, of_event, wait_records
from zora_automation import attached
from zora_engine import free_port, wait_listening

DRIVER_TIMEOUT = 60.0


@pytest.fixture
def engine(engine_home, start_engine):
    # A short socket path of its own: Unix socket paths are limited to 107 bytes.
    folder = tempfile.mkdtemp(prefix="zora-")
    os.chmod(folder, 0o755)
    socket_path = os.path.join(folder, "run", "zorad.sock")
    started = start_engine(engine_home(), env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    assert wait_until(lambda: os.path.exists(socket_path), timeout=20), started.diagnostics()
    started.socket = socket_path
    yield started
    shutil.rmtree(folder, ignore_errors=True)


def drive(engine, scenario, *args):
    program = os.environ.get("ZORA_ADMIN_DRIVER")
    assert program and os.access(program, os.X_OK), "ZORA_ADMIN_DRIVER does not name the built driver"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program, scenario, engine.socket, *args], capture_output=True, text=True,
                          timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, f"{scenario} {args}: {done.stderr}\n{engine.diagnostics()}"
    return done.stdout


def document(engine, name):
    return (engine.home / name).read_text(encoding="utf-8")


def test_port_passive_range_reply_and_activity_log_reach_the_engine_and_the_client(engine):
    new_port = free_port()
    passive = free_port()
    greeting = 'Dialog & <hello> "friend"'
    drive(engine, "server-dialog", f"port={new_port}", f"pasv={passive}-{passive}", f"reply=0:{greeting}",
          "filelog=dialog activity.log", "restart")

    zorad = document(engine, "zorad.xml")
    assert f"<port>{new_port}</port>" in zorad
    assert f"<port_begin>{passive}</port_begin>" in zorad and f"<port_end>{passive}</port_end>" in zorad
    file_log = zorad[zorad.index("<file_log>"):zorad.index("</file_log>")]
    assert "<enable>1</enable>" in file_log and "<log_command>1</log_command>" in file_log
    assert "<logfile>dialog activity.log</logfile>" in zorad
    assert "<logfiletype>nochange</logfiletype>" in zorad  # the engine's keyword for one file
    assert "<i>Dialog &amp; &lt;hello&gt; &quot;friend&quot;</i>" in document(engine, "zoradreply.xml")

    assert wait_listening(new_port, 10)
    assert not wait_listening(engine.port, 0.5)
    with ftplib.FTP() as ftp:
        assert ftp.connect("127.0.0.1", new_port, timeout=10) == "220 " + greeting
        ftp.login("anonymous", "guest@example.com")
        reply = ftp.sendcmd("PASV")
        numbers = [int(n) for n in re.search(r"\((\d+(?:,\d+){5})\)", reply).group(1).split(",")]
        assert numbers[4] * 256 + numbers[5] == passive
        ftp.sendcmd("NOOP")
        ftp.quit()
    log = engine.home / "dialog activity.log"
    assert wait_until(lambda: log.exists() and "NOOP" in log.read_text(errors="replace"), timeout=10)


def refused(port):
    """True when the server closes a connection from here without a byte."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.settimeout(5)
            return s.recv(16) == b""
    except ConnectionResetError:
        return True


def test_an_ip_deny_rule_added_in_the_rule_editor_refuses_the_address(engine):
    with RawFtp(engine.port) as ftp:
        assert ftp.reply().startswith("220 ")
    drive(engine, "server-dialog", "rule=-127.0.0.1")
    assert "<ip>-127.0.0.1</ip>" in document(engine, "zorad.xml")
    assert refused(engine.port)


def test_an_event_command_line_set_in_the_editor_runs_with_its_macros(engine, tmp_path):
    program, out = make_recorder(tmp_path / "recorder")
    line = f'"{program}" "{out}" dialog-login $(USER) $(IP) "a & <b>"'
    drive(engine, "event-dialog", "7", line)
    events = document(engine, "zoradevent.xml")
    escaped = line.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    assert f'<event type="onuser_login">{escaped}</event>' in events
    assert "<advanced>" in events

    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("anonymous", "guest@example.com")
    found = wait_records(out, lambda f: of_event(f, "dialog-login"))
    assert of_event(found, "dialog-login") == [["dialog-login", "anonymous", "127.0.0.1", "a & <b>"]]


def test_a_server_made_by_the_wizard_starts_and_serves_a_client(engine):
    """Typed with leading zeros, the port and the limit reach the engine as
    numbers, and the server dialog then shows what the engine holds."""
    new_port = free_port()
    out = drive(engine, "server-wizard", f"0{new_port}", "127.0.0.1", "005")
    zorad = document(engine, "zorad.xml")
    assert f"<port>{new_port}</port>" in zorad
    assert "<ip>127.0.0.1</ip>" in zorad
    assert "<maxconnections>5</maxconnections>" in zorad
    assert f"dialog: {new_port} 127.0.0.1 5" in out.splitlines(), out
    assert wait_listening(new_port, 10)
    with ftplib.FTP() as ftp:
        assert ftp.connect("127.0.0.1", new_port, timeout=10).startswith("220 ")
        assert ftp.login("anonymous", "guest@example.com").startswith("230 ")
        ftp.nlst()


def xmllint(path):
    done = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr


def element(document_text, name):
    return re.search(rf"<{name}>(.*?)</{name}>", document_text, re.S).group(1)


def test_pasted_control_characters_leave_valid_documents(engine):
    """A file name with U+0001 and a reply with CR LF pasted into the
    server dialog, and a command line with TAB, U+0001 and CR LF pasted
    into the event editor: both documents stay XML xmllint reads. The file
    name is a path: there the paste is refused (never changed), in the free
    texts each run of control characters is one blank."""
    logfile = element(document(engine, "zorad.xml"), "logfile")
    drive(engine, "server-dialog", "paste-logfile=a\x01b.log", "paste-reply=1:Bye\r\n230 now")
    drive(engine, "event-paste", "7", "/bin/true\t$(USER)\x01x\r\ny")
    zorad = engine.home / "zorad.xml"
    xmllint(zorad)
    xmllint(engine.home / "zoradevent.xml")
    xmllint(engine.home / "zoradreply.xml")
    assert f"<logfile>{logfile}</logfile>" in zorad.read_text()
    assert '<event type="onuser_login">/bin/true $(USER) x y</event>' in document(engine, "zoradevent.xml")
    assert "<i>Bye 230 now</i>" in document(engine, "zoradreply.xml")


def test_bad_ports_and_negative_numbers_are_refused_and_fractions_kept(engine):
    """A port of letters, 0 or empty, and negative or fractional limits are
    refused with a box and never stored; a transfer time-out of 2.5 seconds
    (the one row that counts to the millisecond) is stored as 2500
    milliseconds."""
    before = document(engine, "zorad.xml")
    out = drive(engine, "server-dialog", "boxes", "type-port=ab", "type-port=0", "type-port=",
                "perip=-5", "perip=2.5", "timeout=-3")
    assert out.count("box: ") == 6, out
    assert "whole number" in out, out
    after = document(engine, "zorad.xml")
    for name in ("port", "maxconns_perip", "transfertimeout"):
        assert element(after, name) == element(before, name), name
    drive(engine, "server-dialog", "timeout=2.5")
    assert element(document(engine, "zorad.xml"), "transfertimeout") == "2500"


def test_a_program_picked_with_blanks_in_its_path_runs(engine, tmp_path):
    folder = tmp_path / "my programs"
    folder.mkdir()
    program, out = make_recorder(folder / "record")
    assert " " in str(program)
    drive(engine, "event-browse", "7", str(program), f'"{out}" picked $(USER)')
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=10)
        ftp.login("anonymous", "guest@example.com")
    found = wait_records(out, lambda f: of_event(f, "picked"))
    assert of_event(found, "picked") == [["picked", "anonymous"]]


def test_an_untouched_8bit_welcome_file_stays_byte_for_byte(engine):
    """A Latin-1 welcome file opened in the message file editor and
    confirmed without an edit keeps its bytes, and clients get them."""
    latin = b"Gr\xfc\xdfe $(USER)\r\nbye\n"
    (engine.home / "latin.txt").write_bytes(latin)
    path = engine.home / "latin.txt"
    drive(engine, "server-dialog", f"welcome-ok={path}", "restart")
    assert path.read_bytes() == latin
    assert f"<welcomefile>{path}</welcomefile>" in document(engine, "zorad.xml")
    assert wait_listening(engine.port, 10)
    with socket.create_connection(("127.0.0.1", engine.port), timeout=10) as client:
        greeting = b""
        while b"\r\n220 " not in greeting:
            chunk = client.recv(4096)
            assert chunk, greeting
            greeting += chunk
    assert b"Gr\xfc\xdfe anonymous" in greeting or b"Gr\xfc\xdfe " in greeting, greeting


def test_a_typo_never_widens_or_switches_a_setting_off(engine):
    """Typed into the server dialog and OK pressed: an address with a typo
    ("127.0.0.300", "127" read as 0.0.0.127), letters in a limit (read as
    0: no limit), a number past its largest (cut to it) and a rule the
    engine would drop ("-127.0.0.256": a deny rule that looks active) are
    each refused with a word, and zorad.xml keeps what it held."""
    before = document(engine, "zorad.xml")
    out = drive(engine, "server-dialog", "boxes", "type=0:1:127.0.0.300", "type=0:1: 127 ", "type=0:3:abc",
                "type=3:2:99999", "type=4:1:4294967296", "typo-rule=-127.0.0.256")
    assert out.count("box: ") == 6, out
    assert out.count("not a valid IPv4 address") == 2 and "digits only" in out and out.count("at most 65535") == 2, out
    assert "An address is up to four parts" in out, out
    after = document(engine, "zorad.xml")
    for name in ("ip", "maxconnections", "blockseconds", "timeout", "ipaccess"):
        assert element(after, name) == element(before, name), name
    assert "127.0.0.256" not in after


def test_a_passive_range_whose_first_port_is_above_its_last_is_refused(engine):
    """The engine would hand out one port only, and a second PASV gets 550:
    OK says so and the dialog stays; nothing reaches zorad.xml."""
    before = document(engine, "zorad.xml")
    out = drive(engine, "server-dialog", "boxes", "pasv=6000-5000")
    assert "stays open" in out.splitlines(), out
    assert any("first passive port is above the last" in line for line in out.splitlines()), out
    assert element(document(engine, "zorad.xml"), "passivemode") == element(before, "passivemode")


def test_escape_in_a_cell_gives_it_back_and_keeps_every_other_edit(engine):
    """Escape while a value is typed takes back that value only: the dialog
    stays open, and the edits of the other pages are saved with OK."""
    out = drive(engine, "server-dialog", "type=0:3:77", "escape=3:2:12345")
    assert "escape: 300 open 1" in out.splitlines(), out
    zorad = document(engine, "zorad.xml")
    assert element(zorad, "maxconnections") == "77"
    assert element(zorad, "blockseconds") == "300"


def test_an_inbound_item_typed_but_not_added_is_asked_about_and_added(engine, tmp_path):
    """Folder, 5 and 5 typed into the inbound traffic editor, then OK
    without "+": it was dropped without a word; OK asks, and Yes adds it."""
    folder = tmp_path / "incoming"
    folder.mkdir()
    out = drive(engine, "server-dialog", "boxes", f"inbound-typed={folder},5,5")
    assert any("has not been added to the list" in line for line in out.splitlines()), out
    inbound = element(document(engine, "zorad.xml"), "inbound")
    assert f"5,5,{folder}" in inbound, inbound


def test_a_pasted_reply_reaches_the_client_whole(engine):
    """A reply text pasted into its row was cut to 32,767 characters without
    a word: all 40,000 reach zoradreply.xml and the client's greeting."""
    greeting = "G" * 40000 + " end"
    drive(engine, "server-dialog", f"paste-reply=0:{greeting}")
    assert f"<i>{greeting}</i>" in document(engine, "zoradreply.xml")
    with socket.create_connection(("127.0.0.1", engine.port), timeout=10) as client:
        received = b""
        while b"\r\n" not in received:
            chunk = client.recv(65536)
            assert chunk, received[-200:]
            received += chunk
    assert received.split(b"\r\n")[0] == b"220 " + greeting.encode()


def test_an_address_to_announce_is_refused_in_the_dialog_or_told_in_ftpd_log(engine):
    """"host name.example" and markup were taken as the address announced in
    passive replies, and the engine announced its own without a word. The
    dialog refuses them and zorad.xml keeps what it held; a name that does
    not resolve, and a text put in by another client of the automation
    socket, are told once in ftpd.log."""
    before = document(engine, "zorad.xml")
    out = drive(engine, "server-dialog", "boxes", "type=2:3:host name.example", "type=2:3:a&b<c>\"'e")
    assert out.count("box: ") == 2 and out.count("or a host name") == 2, out
    assert element(document(engine, "zorad.xml"), "passivemode") == element(before, "passivemode")

    drive(engine, "server-dialog", "type=2:3:nowhere.invalid", "restart")
    assert element(document(engine, "zorad.xml"), "out_ip") == "nowhere.invalid"
    told = 'passive mode: the address to announce "nowhere.invalid" does not resolve to an IPv4 address'
    assert wait_until(lambda: any(line.startswith(told) for line in engine.error_log()), timeout=60), \
        engine.diagnostics()

    client = attached(engine.socket)
    conf = client.get("serverConfig").result
    assert client.put("serverConfig", conf.replace("nowhere.invalid", "a&amp;b c")).hr == 0
    assert client.call("StopServer", "").hr == 0
    assert client.call("StartServer").hr == 0
    client.close()
    told = 'passive mode: the address to announce "a&b c" is neither an IPv4 address nor a host name'
    assert wait_until(lambda: any(line.startswith(told) for line in engine.error_log()), timeout=20), \
        engine.diagnostics()
    assert sum("nowhere.invalid" in line for line in engine.error_log()) == 1


def test_a_brake_that_is_on_with_a_block_of_zero_seconds_is_refused(engine):
    """A block time of 0 was taken for both brakes, and the engine then
    logged a block and its end for every attempt: OK refuses it and the
    dialog stays; zorad.xml keeps its block times."""
    before = document(engine, "zorad.xml")
    for brake in ("type=3:0:5", "type=3:3:5"):
        block = "type=3:2:0" if brake == "type=3:0:5" else "type=3:5:0"
        out = drive(engine, "server-dialog", "boxes", brake, block)
        assert "stays open" in out.splitlines(), out
        assert any("blocks for at least one second" in line for line in out.splitlines()), out
    after = document(engine, "zorad.xml")
    assert element(after, "anti-hammer") == element(before, "anti-hammer")
