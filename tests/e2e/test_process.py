"""The engine process: start-up documents, single instance, the stop path,
service readiness and the registration switches."""

import json
import re
import shutil
import signal
import subprocess

import pytest

from zora_engine import Engine, NotifyListener, engine_program

BROKEN = "<zorad><server></zorad>"  # not well-formed


def started_as_service(home, tmp_path):
    """Starts the engine on |home| as systemd would and waits for READY=1."""
    notify = NotifyListener(tmp_path / "systemd")
    engine = Engine(home, env=notify.env()).start(wait=False)
    assert notify.wait_for("READY=1"), engine.diagnostics()
    return engine, notify


def test_service_reports_ready_and_stopping_and_saves_statistics(engine_home, tmp_path):
    home = engine_home(server_conf={"autostart": "0"})
    engine, notify = started_as_service(home, tmp_path)
    try:
        assert engine.running()
        assert engine.stop() == 0
        assert notify.wait_for("STOPPING=1")
    finally:
        engine.kill()
        notify.close()
    # The statistics are written when the engine ends: the engine's own
    # document (CR LF lines, the full <laststat>), not the template.
    stats = (home / "zoradstat.xml").read_bytes()
    assert b"\r\n" in stats and b"<starttime>" in stats
    assert engine.error_log() == []


def test_second_instance_exits_zero_and_leaves_the_first_alone(engine_home, tmp_path):
    home = engine_home(server_conf={"autostart": "0"})
    first, notify = started_as_service(home, tmp_path)
    try:
        assert Engine(home).run() == 0
        assert first.running()
        # Not silently: one started by hand would seem to vanish.
        assert f"zoradsvc: another engine already serves {home}/; this one ends.\n" in first.diagnostics()
        assert first.stop() == 0
    finally:
        first.kill()
        notify.close()


def test_an_engine_started_by_hand_says_once_where_it_listens_and_logs(engine_home, start_engine, port):
    home = engine_home()
    engine = start_engine(home)
    assert engine.stop() == 0
    said = (home / "engine.out").read_text()
    assert said == (f"zoradsvc: the FTP server \"default\" listens on 127.0.0.1:{port}.\n"
                    f"zoradsvc: home {home}, error log {home}/ftpd.log, activity log {home}/server.log.\n"
                    f"zoradsvc: zoraserver reaches it on {engine.automation_socket}. Ctrl-C or SIGTERM stops it.\n"), said


def test_stop_ends_the_engine_of_its_home_alone_in_order(engine_home, start_engine, tmp_path):
    from zora_engine import free_port
    stopped_home, other_home = engine_home(), engine_home(port=free_port())
    stopped = start_engine(stopped_home)
    other = start_engine(other_home, port=int(re.search(r"<port>(\d+)</port>",
                                                       (other_home / "zorad.xml").read_text()).group(1)))
    assert (stopped_home / "zoradsvc.lock").read_text() == f"{stopped.process.pid}\n"

    def stop(home):
        return subprocess.run([engine_program(), "--home", str(home), "--stop"], capture_output=True, text=True,
                              timeout=120)

    done = stop(stopped_home)
    assert done.returncode == 0, done.stderr
    assert f"the engine of {stopped_home} (process {stopped.process.pid}) has stopped" in done.stderr
    # Ended in order, before --stop returned: statistics saved, the last line written.
    assert stopped.process.poll() == 0
    assert b"<shutdowntime>" in (stopped_home / "zoradstat.xml").read_bytes()
    assert (stopped_home / "server.log").read_text().rstrip().endswith("server going down...")
    assert other.running()
    # None left on that home: said, and not a failure.
    again = stop(stopped_home)
    assert (again.returncode, again.stderr) == (0, f"zoradsvc: no engine runs on {stopped_home}\n")
    assert other.running()


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_takes_the_orderly_stop_path(engine_home, tmp_path, signum):
    home = engine_home(server_conf={"autostart": "0"})
    engine, notify = started_as_service(home, tmp_path)
    try:
        engine.signal(signum)
        assert engine.process.wait(20) == 0
        assert notify.wait_for("STOPPING=1")
    finally:
        engine.kill()
        notify.close()
    assert b"<shutdowntime>" in (home / "zoradstat.xml").read_bytes()


@pytest.mark.parametrize("documents, lines", [
    ({"zorad.xml": None}, ["file zorad.xml load failed"]),
    ({"zorad.xml": BROKEN}, ["file zorad.xml load failed"]),
    # well-formed, but without the <users> level
    ({"zorad.xml": "<zorad><ftpd/><server name='default'><server_conf><port>1</port>"
                   "</server_conf></server></zorad>"}, ["file zorad.xml load failed"]),
    ({"zoradstat.xml": None}, ["file zoradstat.xml load failed"]),
    ({"zoradstat.xml": BROKEN}, ["file zoradstat.xml load failed"]),
    ({"zoradstat.xml": "<zoradstat><server><server_stat><totalstat/></server_stat></server>"
                       "</zoradstat>"}, ["file zoradstat.xml load failed"]),
])
def test_unloadable_documents_stop_the_start(engine_home, documents, lines):
    home = engine_home(documents=documents)
    engine = Engine(home)
    assert engine.run() != 0
    log = engine.error_log()
    assert log[-2:] == lines + ["zoradsvc initialize failed"], log
    # A document that does not parse (or is missing) also names itself.
    if any(text is None or text == BROKEN for text in documents.values()):
        assert log[0].startswith("xml file ") and " error: line " in log[0], log


@pytest.mark.parametrize("name", ["zoradreply.xml", "zoradevent.xml"])
def test_a_broken_optional_document_is_logged_and_the_engine_runs(engine_home, tmp_path, name):
    home = engine_home(documents={name: BROKEN}, server_conf={"autostart": "0"})
    engine, notify = started_as_service(home, tmp_path)
    try:
        assert engine.stop() == 0
    finally:
        engine.kill()
        notify.close()
    log = engine.error_log()
    assert log[1:] == [f"file {name} load failed"], log
    assert log[0].startswith(f"xml file {home / name} error:"), log


def test_an_error_log_that_cannot_be_opened_stops_the_start(engine_home):
    home = engine_home()
    (home / "ftpd.log").mkdir()
    assert Engine(home).run() == 1


def test_unknown_arguments_are_refused_and_help_is_given(engine_home):
    engine = Engine(engine_home(), args=["--frobnicate"])
    assert engine.run() == 2
    assert "unknown argument --frobnicate" in engine.output_path.read_text()
    # --help and --version print and end: no engine runs, nothing is logged.
    for args, printed in ((["--help"], "usage: zoradsvc [--home DIR] [--local-server]\n"),
                          (["--home", "/nonexistent", "--version"], "zoradsvc (Ostrel FTP Server) ")):
        home = engine_home()
        engine = Engine(home, args=args)
        assert engine.run() == 0
        assert engine.output_path.read_text().startswith(printed)
        assert not (home / "ftpd.log").exists()


def test_registration_switches(engine_home, tmp_path):
    home = engine_home()
    registration = tmp_path / "etc" / "registration.json"
    units = tmp_path / "units"
    env = {"ZORAD_REGISTRATION": str(registration), "ZORAD_UNIT_DIR": str(units)}
    unit = units / "ostrel-ftp-server.service"

    assert Engine(home, args=["/regserver"], env=env).run() == 0
    reg = json.loads(registration.read_text())
    assert reg["Program"] == engine_program()
    assert reg["Home"] == str(home)
    assert reg["AppID"] == "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}"
    assert {c["ProgID"] for c in reg["Classes"]} == {"Zorasvc.Zorad.1", "Zorasvc.ZServer.1"}
    assert "LocalService" not in reg and not unit.exists()

    assert Engine(home, args=["-SERVICE"], env=env).run() == 0
    assert json.loads(registration.read_text())["LocalService"] == "Ostrel FTP Server Service"
    text = unit.read_text()
    assert "Type=notify" in text and f'--home "{home}"' in text

    assert Engine(home, args=["-UnRegServer"], env=env).run() == 0
    assert not registration.exists() and not unit.exists()
    # No engine ran: nothing was logged.
    assert not (home / "ftpd.log").exists()


def test_the_service_unit_is_valid_and_sandboxed(engine_home, tmp_path):
    """The unit /service writes, checked by systemd itself without a running
    systemd: no error or warning, and an exposure of at most 5.0 (9.6 for
    the bare unit of a root service)."""
    if shutil.which("systemd-analyze") is None:
        pytest.skip("systemd-analyze is missing (scripts/install-deps installs it)")
    units = tmp_path / "units"
    env = {"ZORAD_REGISTRATION": str(tmp_path / "registration.json"), "ZORAD_UNIT_DIR": str(units)}
    assert Engine(engine_home(), args=["/service"], env=env).run() == 0
    unit = units / "ostrel-ftp-server.service"
    text = unit.read_text()
    for directive in ("NoNewPrivileges=yes", "SystemCallFilter=@system-service",
                      "RestrictAddressFamilies=AF_INET AF_UNIX AF_NETLINK", "ProtectKernelTunables=yes"):
        assert f"\n{directive}\n" in text, directive
    # Each directive of the sandbox comes after a comment saying why.
    service = text[text.index("LimitNOFILE="):text.index("[Install]")].strip().splitlines()[1:]
    assert service[0].startswith("#") and all(line for line in service)

    # (Its manual page is the package's: not installed here.)
    verify = subprocess.run(["systemd-analyze", "verify", "--man=no", str(unit)], capture_output=True, text=True,
                            timeout=60)
    assert (verify.returncode, verify.stdout + verify.stderr) == (0, "")
    security = subprocess.run(["systemd-analyze", "security", "--offline=true", str(unit)],
                              capture_output=True, text=True, timeout=60)
    exposure = re.search(r"Overall exposure level for \S+: (\d+\.\d)", security.stdout)
    assert exposure, security.stdout + security.stderr
    assert float(exposure.group(1)) <= 5.0, security.stdout


def connection_number(engine):
    """The number the engine gives a new FTP connection."""
    from ftp_raw import RawFtp
    from zora_automation import attached
    client = attached(engine.automation_socket)
    try:
        with RawFtp(engine.port) as ftp:
            assert ftp.reply().startswith("220 ")
            answer = client.call("GetConnsId")
            assert answer.result is True and len(answer.out[0]) == 1, answer
            return answer.out[0][0]
    finally:
        client.close()


def test_connection_numbers_are_never_given_twice_after_a_kill(engine_home, start_engine):
    """After a kill -9 the numbers started again from the statistics saved
    last: one number named two connections in the logs and the window."""
    home = engine_home()
    first = start_engine(home)
    seen = [connection_number(first) for _ in range(3)]
    assert seen == sorted(set(seen))
    first.process.kill()
    first.process.wait(20)
    after_kill = start_engine(home)
    assert connection_number(after_kill) > max(seen)
    # An orderly end writes where it ended: the next run goes on from there.
    last = connection_number(after_kill)
    assert after_kill.stop() == 0
    assert int((home / "zoradsvc.ids").read_text()) == last + 1
    # (The start's probe of the port is a connection too.)
    assert last < connection_number(start_engine(home)) <= last + 3
