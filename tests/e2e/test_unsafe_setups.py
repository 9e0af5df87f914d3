"""What a careless administrator meets: account names the documents cannot
hold are refused, a document that cannot be saved is never reported as
saved, a certificate or log file the engine cannot use is named with its
reason in ftpd.log and to the administration program (SysMessage), and an
authentication program others may write is never run."""

import ftplib
import os
import re

import pytest

from ftp_raw import TIMEOUT
from tls_cert import install_cert_pem, make_cert_pem
from zora_automation import Answer, attached
from zora_engine import user_xml

OK_TRUE = Answer(0, True, [])
OK_FALSE = Answer(0, False, [])


def zorad_xml(engine):
    return (engine.home / "zorad.xml").read_text()


@pytest.fixture
def engine(engine_home, start_engine, tmp_path):
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}Secret1")])
    return start_engine(home)


# --- account names and saves ----------------------------------------------------


def test_names_with_control_characters_or_none_at_all_are_refused(engine, tmp_path):
    c = attached(engine.automation_socket)
    account = user_xml("x", tmp_path, "{clear}pw")
    assert c.call("AddGroup", "staff", account) == OK_TRUE
    for bad in ("", "nul\0x", "tab\tname", "line\r\nbreak", "del\x7f", "\x1b[31mred"):
        assert c.call("AddUser", bad, "", account) == OK_FALSE, repr(bad)
        assert c.call("AddGroup", bad, account) == OK_FALSE, repr(bad)
        assert c.call("ChangeUserName", "bob", bad) == OK_FALSE, repr(bad)
        assert c.call("ChangeGroupName", "staff", bad) == OK_FALSE, repr(bad)
    # Later changes are still written.
    assert c.call("AddUser", "ann", "staff", account) == OK_TRUE
    assert c.call("ChangeUserName", "bob", "Bob Ünïcode") == OK_TRUE
    names = re.findall(r'<(?:user|group) name="([^"]*)"', zorad_xml(engine))
    assert set(names) == {"Bob Ünïcode", "anonymous", "ann", "staff"}, names


def test_a_document_that_cannot_be_saved_is_not_reported_as_saved(engine, tmp_path):
    c = attached(engine.automation_socket)
    account = user_xml("x", tmp_path, "{clear}pw")
    for document, change in (
            ("zorad.xml", lambda n: c.call("AddUser", f"user{n}", "", account)),
            ("zoradstat.xml", lambda n: c.call("SaveServerStat"))):
        path = engine.home / document
        path.unlink()
        path.mkdir()  # nothing can be renamed over a folder
        assert change(1) == OK_FALSE, document
        lines = [line for line in engine.error_log() if document in line]
        assert lines and "Is a directory" in lines[-1], engine.error_log()
        path.rmdir()
        assert change(2) == OK_TRUE, document
    # The change whose save failed was not made, and no later save wrote it.
    assert '<user name="user1">' not in zorad_xml(engine) and '<user name="user2">' in zorad_xml(engine)
    assert c.call("GetUserConfig", "user1").result == ""
    assert (engine.home / "zoradstat.xml").is_file()


# --- start-up problems the administrator must see --------------------------------


def started_with_events(engine):
    """A ZServer listening to events, after a stop and a fresh start of the
    server; the start's answer and the events that came with it."""
    c = attached(engine.automation_socket)
    assert c.call("StartEvent") == OK_TRUE
    assert c.call("StopServer", "") == OK_TRUE
    c.drain()
    answer = c.call("StartServer")
    return answer, [e for e in c.drain() if e.name in ("ServerStart", "SysMessage")]


@pytest.mark.parametrize("fault", ["wrong pass phrase", "no cert.pem", "cert.pem a FIFO", "cert.pass a FIFO"])
def test_a_certificate_the_server_cannot_use_is_named_with_its_reason(engine_home, start_engine, tmp_path, fault):
    home = engine_home(server_conf={"type": "explicit_ssl"})
    if fault == "wrong pass phrase":
        install_cert_pem(make_cert_pem(tmp_path / "cert", pass_phrase="not the default"), home)
    elif fault == "cert.pem a FIFO":
        os.mkfifo(home / "cert.pem", 0o600)  # open(2) would wait for a writer: the start must not
    elif fault == "cert.pass a FIFO":
        install_cert_pem(make_cert_pem(tmp_path / "cert"), home)
        os.mkfifo(home / "cert.pass", 0o600)
    engine = start_engine(home, wait=False).wait_automation()
    cert = str(home / ("cert.pass" if fault == "cert.pass a FIFO" else "cert.pem"))
    reason = {"wrong pass phrase": "wrong pass phrase", "no cert.pem": "No such file or directory"}.get(
        fault, "not a regular file")
    assert [line for line in engine.error_log() if cert in line and reason in line], engine.error_log()

    answer, events = started_with_events(engine)
    assert answer == Answer(1, False, [])
    assert [e.name for e in events] == ["SysMessage", "ServerStart"]
    level, text = events[0].args
    assert cert in text and reason in text, text
    assert events[1].args[0] == 0


def test_a_certificate_others_may_read_gets_a_warning(engine_home, start_engine, tmp_path):
    home = engine_home(server_conf={"type": "explicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "cert"), home)
    os.chmod(home / "cert.pem", 0o644)
    engine = start_engine(home)
    assert [line for line in engine.error_log() if "warning" in line and str(home / "cert.pem") in line]


@pytest.mark.parametrize("logfile", ["no/such/folder/server.log", "n" * 300 + ".log"])
def test_a_log_file_that_cannot_be_opened_does_not_hide_a_running_server(engine_home, start_engine, logfile):
    home = engine_home(server_conf={"logfile": logfile})
    engine = start_engine(home)  # listens and serves
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert ftp.login().startswith("230 ")
    assert [line for line in engine.error_log() if logfile in line], engine.error_log()

    answer, events = started_with_events(engine)
    assert answer == OK_TRUE
    assert [e.name for e in events] == ["SysMessage", "ServerStart"]
    assert logfile in events[0].args[1]
    assert events[1].args == [1, 0x0100007F, engine.port]


# --- the authentication program ------------------------------------------------


def test_an_auth_program_others_may_write_is_not_run(engine_home, start_engine, tmp_path):
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}Secret1")])
    program = home / "auth"
    program.write_text(f"#!/bin/sh\ntouch '{tmp_path}/ran'\nexit 0\n")
    program.chmod(0o755)
    os.chmod(home, 0o770)  # an administrators' group could replace the program
    engine = start_engine(home)

    def login(password):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
            try:
                return ftp.login("bob", password)
            except ftplib.Error as error:
                return str(error)

    # Nothing judged the password: the server's failure, not a wrong one.
    assert login("anything") == "421 The login could not be checked now, try again later."
    assert not (tmp_path / "ran").exists()
    lines = [line for line in engine.error_log() if str(program) in line]
    assert len(lines) == 1 and "may be written by others" in lines[0], engine.error_log()

    os.chmod(home, 0o750)
    assert login("anything").startswith("230 ")
    assert (tmp_path / "ran").exists()
