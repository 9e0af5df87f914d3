"""`make run`: scripts/run-engine prepares a home folder on first use and
starts the engine on it in the foreground. The engine reports its
readiness as it does to systemd, so the tests know it loaded the folder."""

import os
import re
import shutil
import signal
import subprocess
import tempfile

import pytest

from ftp_raw import TIMEOUT, RawFtp, flood_until_refused, refused_without_a_byte, wait_until
from readme_clients import try_readme_clients
from zora_engine import SOURCE_DIR, STOP_TIMEOUT, NotifyListener, free_port


@pytest.fixture
def run_engine(tmp_path):
    """Starts scripts/run-engine on a folder and port and waits until the
    engine is ready; SIGTERM at the end."""
    started = []
    # Run as a service, the engine would take the machine's own automation
    # socket, which the installed package's engine (tests/e2e/test_package.py)
    # may hold: this one gets a socket of its own (a short path: Unix socket
    # paths are limited to 107 bytes).
    sockets = tempfile.mkdtemp(prefix="zora-")
    os.chmod(sockets, 0o755)

    def start(var, port):
        notify = NotifyListener(tmp_path / f"systemd{len(started)}")
        env = dict(os.environ, ZORA_VAR=str(var), ZORA_PORT=str(port), **notify.env(),
                   ZORAD_AUTOMATION_SOCKET=os.path.join(sockets, f"run{len(started)}", "zorad.sock"))
        output = open(tmp_path / f"run-engine-{len(started)}.out", "wb")
        process = subprocess.Popen(
            [str(SOURCE_DIR / "scripts" / "run-engine"), os.environ["ZORA_BUILD_DIR"]],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, env=env)
        started.append((process, output, notify))
        if not notify.wait_for("READY=1"):
            error_log = var / "ftpd.log"
            raise AssertionError(error_log.read_bytes().decode() if error_log.exists() else "no ftpd.log")
        return process

    yield start
    for process, output, notify in started:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
        output.close()
        notify.close()
    shutil.rmtree(sockets, ignore_errors=True)


def stop(process):
    process.send_signal(signal.SIGTERM)
    assert process.wait(STOP_TIMEOUT) == 0


def test_first_run_prepares_a_loopback_home_with_an_anonymous_reader(run_engine, tmp_path):
    var, port = tmp_path / "var", free_port()
    engine = run_engine(var, port)

    config = (var / "zorad.xml").read_text()
    ftp = str((var / "ftp").resolve())
    assert "<autostart>1</autostart>" in config
    assert f"<port>{port}</port>" in config and "<ip>127.0.0.1</ip>" in config
    assert '<user name="anonymous">' in config and "<password></password>" in config
    assert f"<homedir>{ftp}</homedir>" in config
    assert f"<access>RLI,{ftp}</access>" in config  # read and list, nothing else
    assert (var / "zorad.xml").stat().st_mode & 0o077 == 0
    assert (var / "ftp" / "README.txt").exists()

    stop(engine)
    assert b"<shutdowntime>" in (var / "zoradstat.xml").read_bytes()
    assert (var / "ftpd.log").read_bytes() == b""


def test_the_readme_clients_one_after_another_are_never_braked(run_engine, tmp_path):
    """The first zorad.xml brakes an address that hammers the server, not a
    newcomer trying every client the README names (twelve connections in a
    few seconds; the brake used to refuse the eleventh for five minutes)."""
    var, port = tmp_path / "var", free_port()
    run_engine(var, port)
    work = tmp_path / "work"
    work.mkdir()
    try_readme_clients(port, work, TIMEOUT)
    readme = (var / "ftp" / "README.txt").read_text()
    for name in ("lftp", "curl", "wget", "ftplib", "tnftp", "README"):
        assert (work / f"{name}.txt").read_text() == readme, name
    assert "README.txt" in (work / "index.html").read_text()
    assert "anti-hammer" not in (var / "ftpd.log").read_text()
    assert (var / "server.log").read_text().count("> new client connected") == 12


def test_a_flood_is_braked_by_the_first_configuration_and_the_block_is_told(run_engine, tmp_path):
    """The first zorad.xml blocks an address for 300 s once it has opened
    6000 connections within 60 s; the block is told in ftpd.log and in the
    activity log."""
    var, port = tmp_path / "var", free_port()
    run_engine(var, port)
    assert ("<anti-hammer>\n<connections>6000</connections>\n<inseconds>60</inseconds>\n"
            "<blockseconds>300</blockseconds>\n<failedlogins>60</failedlogins>\n<failedinseconds>3600</failedinseconds>\n"
            "<failedblockseconds>3600</failedblockseconds>\n</anti-hammer>") in (var / "zorad.xml").read_text()
    with RawFtp(port) as ftp:
        assert ftp.reply().startswith("220 ")
    flood_until_refused(port)
    assert refused_without_a_byte(port)
    told = re.compile(rb"anti-hammer: 127\.0\.0\.1 blocked for 300 s after 6000 connections within \d+ s\r\n")
    assert wait_until(lambda: told.search((var / "ftpd.log").read_bytes()))
    assert len(told.findall((var / "ftpd.log").read_bytes())) == 1
    assert len(told.findall((var / "server.log").read_bytes())) == 1


def test_later_runs_keep_the_documents(run_engine, tmp_path):
    var, port = tmp_path / "var", free_port()
    stop(run_engine(var, port))
    edited = (var / "zorad.xml").read_text().replace("<maxloginfailed>3<", "<maxloginfailed>7<")
    (var / "zorad.xml").write_text(edited)

    # ZORA_PORT only shapes a new zorad.xml.
    stop(run_engine(var, free_port()))
    config = (var / "zorad.xml").read_text()
    assert "<maxloginfailed>7<" in config and f"<port>{port}</port>" in config


def test_a_folder_with_odd_characters_is_written_escaped(run_engine, tmp_path):
    var = tmp_path / "a & <b>"
    stop(run_engine(var, free_port()))
    assert "<homedir>" + str(var / "ftp").replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") \
        in (var / "zorad.xml").read_text()
