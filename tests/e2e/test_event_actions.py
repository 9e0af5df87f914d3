"""Event actions: the programs zoradevent.xml names run for real FTP sessions.

A recorder program (a small Python script) writes each call's arguments as
JSON into a folder; the tests read them back. Every command line names the
recorder, its output folder and the event, then the event's macros, so each
record shows exactly which arguments one event produced.

The FTP tests need the engine to serve FTP; until it does they are skipped
(see ftp_served).
"""

import ftplib
import io
import json
import os
import re
import socket
import stat
import time
from pathlib import Path
from xml.sax.saxutils import escape

import pytest

from ftp_raw import ftp_served
from zora_automation import Answer, attached
from zora_engine import Engine, NotifyListener, user_xml

WAIT = 20.0  # bound of every wait for a record

RECORDER = """#!/usr/bin/python3
import json, os, sys, time
out = sys.argv[1]
def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False
record = {
    "argv": sys.argv[2:],
    "pid": os.getpid(),
    "sid": os.getsid(0),
    "fds": [fd for fd in range(1024) if is_open(fd)],
}
name = os.path.join(out, "%d-%d.json" % (time.monotonic_ns(), os.getpid()))
tmp = name + ".tmp"
with open(tmp, "w") as f:
    json.dump(record, f)
os.rename(tmp, name)
"""

# Every macro of every event, so that a record also shows what stays unexpanded.
ALL_MACROS = "$(USER) $(ID) $(IP) $(DIR) $(FILE) $(FILEOLD) $(FILENEW) $(TIMEOUT)"

EVENT_TYPES = [
    "ondir_created", "ondir_deleted", "onfile_deleted", "onfile_downloaded",
    "onfile_renamed", "onfile_uploaded", "onfile_uploadfailed", "onuser_login",
    "onuser_logout", "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect",
]

# Names a client may choose; each must reach the program as one unchanged
# argument, and none may make anything else run.
HOSTILE_NAMES = [
    "two words",
    'say "hi"',
    "semi;colon",
    "$(touch PWNED)",
    "`touch PWNED`",
    "-rf",
    "$(FILENEW)",
    "'quoted'",
    "amp&pipe|lt<gt>",
]


def make_recorder(folder):
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / "record event.py"  # a blank in the program's path too
    program.write_text(RECORDER)
    program.chmod(program.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    out = folder / "records"
    out.mkdir()
    return program, out


def event_document(program, out, lines=None):
    """zoradevent.xml whose every event runs the recorder with ALL_MACROS
    (or the command lines of |lines|, by type)."""
    general = ""
    for event in EVENT_TYPES:
        line = (lines or {}).get(event, f'"{program}" "{out}" {event} {ALL_MACROS}')
        general += f'<event type="{event}">{escape(line)}</event>\r\n'
    return (f'<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n{general}</general>\r\n'
            "<advanced>\r\n</advanced>\r\n</zoradevent>")


def records(out):
    found = []
    for path in sorted(Path(out).glob("*.json")):
        found.append(json.loads(path.read_text()))
    return found


def wait_records(out, predicate, timeout=WAIT, pause=0.05):
    """The records once |predicate| holds for them (bounded)."""
    deadline = time.monotonic() + timeout
    while True:
        found = records(out)
        if predicate(found) or time.monotonic() > deadline:
            return found
        time.sleep(pause)


def of_event(found, event):
    return [r["argv"] for r in found if r["argv"][0] == event]


@pytest.fixture
def events(engine_home, port, tmp_path):
    """Starts an engine whose events run the recorder; skips when the engine
    does not serve FTP yet. Returns (engine, records folder, ftp home)."""
    started = []

    def start(users=(), lines=None, files=None, server_conf=None, env=None):
        program, out = make_recorder(tmp_path / "recorder")
        home = engine_home(users=users, files=files, server_conf=server_conf,
                           documents={"zoradevent.xml": event_document(program, out, lines)})
        # As a service the engine says READY once its server has started
        # (or failed to), so one look at the port then tells.
        notify = NotifyListener(tmp_path / "systemd")
        engine = Engine(home, port=port, env=dict(notify.env(), **(env or {}))).start(wait=False)
        started.append((engine, notify))
        assert notify.wait_for("READY=1"), engine.diagnostics()
        if not ftp_served(port):
            pytest.skip("the engine does not serve FTP yet")
        # The look was a connection too: let its disconnect event pass.
        wait_records(out, lambda f: of_event(f, "onuser_disconnect"))
        for path in out.glob("*.json"):
            path.unlink()
        engine.program = program
        return engine, out, home / "ftp"

    yield start
    for engine, notify in started:
        try:
            engine.stop()
        finally:
            engine.kill()
            notify.close()


def login(port, user, password):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=10)
    ftp.login(user, password)
    return ftp


def test_an_invalid_rule_condition_is_logged_at_start_up(engine_home, tmp_path):
    rules = ('<event type="onuser_login">'
             '<rule name="typo"><enabled>1</enabled><user></user><ip>10.0.0.300</ip><time></time>'
             "<reserved1></reserved1><reserved2></reserved2><command>/bin/true</command><stop>0</stop></rule>"
             '<rule name="late"><enabled>1</enabled><user></user><ip></ip><time>25 past</time>'
             "<reserved1></reserved1><reserved2></reserved2><command>/bin/true</command><stop>0</stop></rule>"
             "</event>")
    document = ('<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n'
                '<event type="onuser_login">/bin/true</event>\r\n</general>\r\n'
                f"<advanced>\r\n{rules}\r\n</advanced>\r\n</zoradevent>")
    home = engine_home(server_conf={"autostart": "0"}, documents={"zoradevent.xml": document})
    notify = NotifyListener(tmp_path / "systemd")
    engine = Engine(home, env=notify.env()).start(wait=False)
    try:
        assert notify.wait_for("READY=1"), engine.diagnostics()
        assert engine.stop() == 0
    finally:
        engine.kill()
        notify.close()
    assert engine.error_log() == [
        'event rule "typo": invalid IP condition "10.0.0.300", the rule never matches',
        'event rule "late": invalid time condition "25 past", the rule never matches',
    ]


def test_session_events_run_the_recorder_with_their_macros(events, port, tmp_path):
    home = tmp_path / "bob"
    home.mkdir()
    users = [user_xml("bob", home, "{clear}pw", rights="RWDALMVI")]
    engine, out, _ = events(users=users)

    ftp = login(port, "bob", "pw")
    ftp.quit()
    # A connection that never logs in.
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.recv(1024)

    found = wait_records(out, lambda f: len(of_event(f, "onuser_disconnect")) >= 2
                         and len(of_event(f, "onuser_login")) >= 1)
    logins = of_event(found, "onuser_login")
    assert len(logins) == 1
    login_args = logins[0]
    assert login_args[1:4] == ["bob", login_args[2], "127.0.0.1"]
    assert login_args[2].isdigit()
    assert login_args[4:] == ["$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"]
    disconnects = sorted(of_event(found, "onuser_disconnect"), key=lambda a: int(a[2]))
    assert [d[1] for d in disconnects] == ["bob", "unknown"]
    assert disconnects[0][2] == login_args[2]

    # Each program ran in a session of its own with only 0, 1 and 2 open.
    for record in found:
        assert record["sid"] == record["pid"]
        assert record["fds"] == [0, 1, 2]


def test_idle_and_session_limits_run_their_events(events, port, tmp_path):
    idle_home = tmp_path / "idle"
    idle_home.mkdir()
    session_home = tmp_path / "session"
    session_home.mkdir()
    idle = "<idle>\n<timeout>1</timeout>\n</idle>\n"
    users = [
        user_xml("idler", idle_home, "{clear}pw", extra=idle),
        user_xml("stayer", session_home, "{clear}pw", extra=idle + "<sessiontimeout>1</sessiontimeout>\n"),
    ]
    engine, out, _ = events(users=users)
    idler = login(port, "idler", "pw")
    stayer = login(port, "stayer", "pw")
    found = wait_records(out, lambda f: len(of_event(f, "onuser_idleimeout")) >= 1
                         and len(of_event(f, "onuser_sessiontimeout")) >= 1)
    for ftp in (idler, stayer):
        ftp.close()
    idle_events = of_event(found, "onuser_idleimeout")
    session_events = of_event(found, "onuser_sessiontimeout")
    assert [(e[1], e[-1]) for e in idle_events] == [("idler", "1")]
    assert [(e[1], e[-1]) for e in session_events] == [("stayer", "1")]


def test_hostile_names_reach_the_program_as_one_unchanged_argument(events, port, tmp_path):
    home = tmp_path / "bob"
    home.mkdir()
    for name in HOSTILE_NAMES:
        (home / f"old {name}").write_text("x")
    users = [user_xml("bob", home, "{clear}pw", rights="RWDALMVI")]
    engine, out, _ = events(users=users)

    ftp = login(port, "bob", "pw")
    try:
        ftp.mkd(HOSTILE_NAMES[0])
    except ftplib.error_perm as error:
        if str(error).startswith("502"):
            pytest.skip("the engine does not serve file commands yet")
        raise
    ftp.rmd(HOSTILE_NAMES[0])
    for name in HOSTILE_NAMES:
        ftp.mkd(name)
        ftp.rmd(name)
        ftp.rename(f"old {name}", name)
    ftp.quit()

    count = len(HOSTILE_NAMES)
    found = wait_records(out, lambda f: len(of_event(f, "onfile_renamed")) >= count
                         and all(len(of_event(f, e)) >= count + 1 for e in ("ondir_created", "ondir_deleted")))
    created = [a[4] for a in of_event(found, "ondir_created")]
    deleted = [a[4] for a in of_event(found, "ondir_deleted")]
    renamed = [(a[6], a[7]) for a in of_event(found, "onfile_renamed")]
    real = os.path.realpath(home)
    expected = {f"{real}/{name}" for name in HOSTILE_NAMES}
    assert set(created) == expected
    assert set(deleted) == expected
    assert set(renamed) == {(f"{real}/old {name}", f"{real}/{name}") for name in HOSTILE_NAMES}
    # Every record has exactly the arguments of its command line, no more.
    for record in found:
        assert len(record["argv"]) == 9, record
    # Nothing a name says was run: no file PWNED anywhere near.
    assert not list(tmp_path.rglob("PWNED"))
    assert not Path(engine.home, "PWNED").exists()


def test_uploaded_and_downloaded_hostile_names_reach_the_program_unchanged(events, port, tmp_path):
    home = tmp_path / "bob"
    home.mkdir()
    users = [user_xml("bob", home, "{clear}pw", rights="RWDALMVI")]
    engine, out, _ = events(users=users)

    ftp = login(port, "bob", "pw")
    try:
        ftp.storbinary(f"STOR {HOSTILE_NAMES[0]}", io.BytesIO(b"probe"))
    except ftplib.error_perm as error:
        if str(error).startswith("502"):
            pytest.skip("the engine does not serve uploads yet")
        raise
    for name in HOSTILE_NAMES[1:]:
        ftp.storbinary(f"STOR {name}", io.BytesIO(name.encode()))
    for name in HOSTILE_NAMES:
        ftp.retrbinary(f"RETR {name}", lambda data: None)
    ftp.quit()

    count = len(HOSTILE_NAMES)
    found = wait_records(out, lambda f: all(len(of_event(f, e)) >= count
                                            for e in ("onfile_uploaded", "onfile_downloaded")))
    real = os.path.realpath(home)
    expected = sorted(f"{real}/{name}" for name in HOSTILE_NAMES)
    assert sorted(a[5] for a in of_event(found, "onfile_uploaded")) == expected
    assert sorted(a[5] for a in of_event(found, "onfile_downloaded")) == expected
    for record in found:
        assert len(record["argv"]) == 9, record
    assert not list(tmp_path.rglob("PWNED"))


def engine_children(pid):
    """(pid, state) of every process whose parent is |pid|."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            text = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            children.append((int(entry), fields[0]))
    return children


def test_a_thousand_dropped_connections_leave_no_zombies(events, port):
    engine, out, _ = events(server_conf={"maxconnections": "5000", "maxconns_perip": "5000"})
    pid = engine.process.pid
    threads_before = int(next(line.split()[1] for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                              if line.startswith("Threads:")))
    most_children = 0
    for i in range(1000):
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass
        if i % 25 == 0:
            most_children = max(most_children, len(engine_children(pid)))

    # Each event that finds the programs' queue full is dropped with a line
    # in ftpd.log, as far as its bounds allow; the lines skipped beyond are
    # told with their count within a minute.
    def dropped_and_told():
        lines = engine.error_log()
        dropped = [line for line in lines if "dropped" in line]
        told = sum(int(match.group(1)) for match in
                   (re.match(r"skipped (\d+) lines? of event onuser_disconnect: ", line) for line in lines) if match)
        return dropped, told

    def settled(found):
        dropped, told = dropped_and_told()
        return len(of_event(found, "onuser_disconnect")) + len(dropped) + told >= 1000

    found = wait_records(out, settled, timeout=120, pause=0.5)
    dropped, told = dropped_and_told()
    assert len(of_event(found, "onuser_disconnect")) + len(dropped) + told == 1000
    assert all(line == f'event onuser_disconnect: program "{out.parent / "record event.py"}" dropped, '
               "too many event programs" for line in dropped)
    assert most_children <= 16

    deadline = time.monotonic() + WAIT
    while engine_children(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert engine_children(pid) == []  # every program ended and was reaped
    threads_after = int(next(line.split()[1] for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                             if line.startswith("Threads:")))
    assert threads_after <= threads_before + 1
    assert ftp_served(port)


def xml_text(text):
    """Escaped as the engine escapes every text it writes."""
    return escape(text, {'"': "&quot;", "'": "&apos;"})


def rule(name, command, user="", ip="", time_of_day="", stop=False):
    return (f'<rule name="{xml_text(name)}">\r\n<enabled>1</enabled>\r\n<user>{xml_text(user)}</user>\r\n'
            f"<ip>{xml_text(ip)}</ip>\r\n<time>{xml_text(time_of_day)}</time>\r\n<reserved1></reserved1>\r\n"
            f"<reserved2></reserved2>\r\n<command>{xml_text(command)}</command>\r\n"
            f"<stop>{1 if stop else 0}</stop>\r\n</rule>\r\n")


def test_rules_sent_through_automation_are_kept_written_back_and_run(events, port, tmp_path, socket_path):
    home = tmp_path / "bob"
    home.mkdir()
    engine, out, _ = events(users=[user_xml("bob", home, "{clear}pw")],
                            env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    engine.wait_automation()
    client = attached(socket_path)

    first = client.get("serverEventConfig")
    assert first.hr == 0 and first.result.startswith("<zoradevent>\r\n<general>\r\n")
    assert "<advanced>\r\n</advanced>\r\n</zoradevent>" in first.result

    recorder = f'"{engine.program}" "{out}"'
    general = "".join(
        f'<event type="{event}">{xml_text(recorder + " " + event + " $(USER)") if event == "onuser_login" else ""}'
        "</event>\r\n" for event in EVENT_TYPES)
    advanced = ('<event type="onuser_login">\r\n'
                + rule("typo", f"{recorder} never", ip="300.0.0.1")
                + rule("other", f"{recorder} never", user="!bob")
                + rule("mine", f"{recorder} rule-mine $(USER) $(ID) $(IP) $(FILE)", user="BOB", ip="127.0.0.*",
                       time_of_day="00:00-23:59", stop=True)
                + rule("after", f"{recorder} never")
                + "</event>\r\n")
    document = (f"<zoradevent>\r\n<general>\r\n{general}</general>\r\n"
                f"<advanced>\r\n{advanced}</advanced>\r\n</zoradevent>")
    assert client.put("serverEventConfig", document) == Answer(0, None, [])
    # What comes back, and what the file holds, is what was sent: the rules
    # are written back, not dropped.
    assert client.get("serverEventConfig") == Answer(0, document, [])
    assert (engine.home / "zoradevent.xml").read_bytes().decode() == '<?xml version="1.0"?>\r\n' + document

    ftp = login(port, "bob", "pw")
    ftp.quit()
    found = wait_records(out, lambda f: of_event(f, "onuser_login") and of_event(f, "rule-mine"))
    time.sleep(0.5)  # room for a rule that should not run
    found = records(out)
    assert of_event(found, "onuser_login") == [["onuser_login", "bob"]]
    mine = of_event(found, "rule-mine")
    assert len(mine) == 1 and mine[0][1] == "bob" and mine[0][2].isdigit()
    assert mine[0][3:] == ["127.0.0.1", "$(FILE)"]  # a rule gets the identity macros only
    assert of_event(found, "never") == []
    assert 'event rule "typo": invalid IP condition "300.0.0.1", the rule never matches' in engine.error_log()

    # A rule without its eight children refuses the whole document: nothing
    # changes, and the file is written again from what is in force.
    refused = document.replace("<stop>0</stop>\r\n</rule>", "</rule>", 1)
    assert client.put("serverEventConfig", refused).hr == 1
    assert client.get("serverEventConfig") == Answer(0, document, [])
    assert (engine.home / "zoradevent.xml").read_bytes().decode() == '<?xml version="1.0"?>\r\n' + document


def test_deletion_failed_upload_and_logout_run_their_events(events, port, tmp_path):
    home = tmp_path / "bob"
    home.mkdir()
    (home / "old.txt").write_text("x")
    users = [user_xml("bob", home, "{clear}pw", rights="RWDALMVI")]
    engine, out, _ = events(users=users)
    real = os.path.realpath(home)

    ftp = login(port, "bob", "pw")
    ftp.delete("old.txt")
    # An upload whose data connection is reset in the middle fails. (Reset
    # once the engine has taken the connection and written data: a reset
    # before that leaves it waiting for the client's real data connection.)
    ftp.voidcmd("TYPE I")
    data = ftp.transfercmd("STOR broken.bin")
    data.sendall(os.urandom(100000))
    deadline = time.monotonic() + WAIT
    while not (home / "broken.bin").exists() or (home / "broken.bin").stat().st_size == 0:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    data.close()
    with pytest.raises(ftplib.error_temp, match="^426 "):
        ftp.getresp()
    ftp.quit()
    # A connection that ends without QUIT logs nobody out.
    login(port, "bob", "pw").close()

    found = wait_records(out, lambda f: len(of_event(f, "onuser_disconnect")) >= 2
                         and of_event(f, "onfile_deleted") and of_event(f, "onfile_uploadfailed")
                         and of_event(f, "onuser_logout"))
    time.sleep(0.5)  # room for an event that should not come
    found = records(out)
    logins = of_event(found, "onuser_login")
    assert len(logins) == 2
    # The first session's identifier: the one whose connection deleted.
    ident = of_event(found, "onfile_deleted")[0][2]
    assert ident in [args[2] for args in logins]
    identity = ["bob", ident, "127.0.0.1"]
    unexpanded = ["$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"]
    assert of_event(found, "onfile_deleted") == [
        ["onfile_deleted", *identity, "$(DIR)", f"{real}/old.txt", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"]]
    assert of_event(found, "onfile_uploadfailed") == [
        ["onfile_uploadfailed", *identity, "$(DIR)", f"{real}/broken.bin", "$(FILEOLD)", "$(FILENEW)",
         "$(TIMEOUT)"]]
    assert of_event(found, "onfile_uploaded") == []
    assert of_event(found, "onuser_logout") == [["onuser_logout", *identity, *unexpanded]]
