"""What floods of lines leave in the engine's logs: each source and each log
is bounded, and every skip is told within a minute by one line with its
count, even when nothing more is written, and the rest when the engine
stops. Nothing is lost without a word: the lines written and the lines told
as skipped add up to the lines the flood made."""

import ftplib
import os
import re
import subprocess
import threading
import time

import pytest

from ftp_raw import TIMEOUT, RawFtp, wait_until
from zora_engine import Engine

# A skip is told within a minute: the bound of every wait for it, with room
# for a machine busy with other work.
TOLD_WITHIN = 90.0

EVENT_SOURCE = "event onfile_downloaded"
SOURCE_BOUND = r"one source may log 32 KiB at once and 8 KiB a minute"


def told(lines, source, bound):
    """The lines told as skipped of |source| in |lines|, summed."""
    pattern = re.compile(rf"skipped (\d+) lines? of {re.escape(source)}: {bound}")
    return sum(int(match.group(1)) for match in map(pattern.fullmatch, lines) if match)


def event_document(program):
    return ('<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n'
            f'<event type="onfile_downloaded">{program}</event>\r\n</general>\r\n'
            "<advanced>\r\n</advanced>\r\n</zoradevent>")


def test_an_event_program_that_cannot_start_leaves_a_bounded_error_log_and_its_skips_told(engine_home, start_engine):
    """Each download runs an event program that does not exist. (Before,
    every download wrote its line: 2,000 downloads in a second wrote 2,059
    lines, and ftpd.log grew as long as they went on.)"""
    home = engine_home(files={"empty.txt": b""},
                       documents={"zoradevent.xml": event_document("/nonexistent/zora-event-program")})
    engine = start_engine(home)
    downloads = 4 * 250
    began = time.monotonic()

    def download(count):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
            ftp.login()
            for _ in range(count):
                assert ftp.retrbinary("RETR empty.txt", lambda data: None).startswith("226 ")
            ftp.quit()

    clients = [threading.Thread(target=download, args=(downloads // 4,)) for _ in range(4)]
    for client in clients:
        client.start()
    for client in clients:
        client.join()

    def event_lines():
        return [line for line in engine.error_log() if line.startswith(EVENT_SOURCE + ": program")]

    # Every download's line is written by the engine's launcher thread, at
    # its pace: all of them are written or skipped before the count is told.
    assert wait_until(lambda: told(engine.error_log(), EVENT_SOURCE, SOURCE_BOUND) > 0, timeout=TOLD_WITHIN), \
        engine.error_log()[-5:]
    minutes = (time.monotonic() - began) / 60
    written = len(event_lines())
    line = len(event_lines()[0]) + 22
    assert written <= (32 * 1024 + 8 * 1024 * minutes) / line + 1, (written, minutes)
    assert engine.stop() == 0
    lines = engine.error_log()
    assert len(event_lines()) + told(lines, EVENT_SOURCE, SOURCE_BOUND) == downloads


def run_as(user, group, socket_path, connections):
    """Connects |connections| times to the automation socket as |user| of
    |group|, each closed at once; returns how many connects went through."""
    script = ("import socket, sys\n"
              "done = 0\n"
              "for _ in range(int(sys.argv[2])):\n"
              "    s = socket.socket(socket.AF_UNIX)\n"
              "    try:\n"
              "        s.connect(sys.argv[1])\n"
              "        done += 1\n"
              "    except OSError:\n"
              "        pass\n"
              "    s.close()\n"
              "print(done)\n")
    command = ["setpriv", f"--reuid={user}", f"--regid={group}", "--clear-groups",
               "/usr/bin/python3", "-c", script, socket_path, str(connections)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return int(done.stdout)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as other users")
def test_refused_automation_clients_leave_a_bounded_error_log_and_another_users_refusal_still_shows(
        engine_home, start_engine, socket_path):
    """3,000 connections of a local user who is no administrator. (Before,
    each wrote its line "automation client refused: uid ... is no
    administrator".)"""
    engine = start_engine(engine_home(), env={"ZORAD_AUTOMATION_SOCKET": socket_path, "ZORAD_ADMIN_GROUP": "adm"})
    assert wait_until(lambda: os.path.exists(socket_path))
    os.chmod(os.path.dirname(socket_path), 0o755)
    os.chmod(socket_path, 0o666)
    flood = 3000
    assert run_as("nobody", "nogroup", socket_path, flood) == flood
    nobody = "automation client refused: uid 65534"

    def refused(uid_line):
        return [line for line in engine.error_log() if line.startswith(uid_line + ", pid ")]

    assert wait_until(lambda: told(engine.error_log(), nobody, SOURCE_BOUND) > 0, timeout=TOLD_WITHIN), \
        engine.error_log()[-5:]
    # Each local user's refusals have a source of their own: another user's
    # is written beside the flood.
    assert run_as("daemon", "daemon", socket_path, 1) == 1
    assert wait_until(lambda: refused("automation client refused: uid 1"))
    assert engine.stop() == 0
    written = len(refused(nobody))
    assert written < 32 * 1024 / 60
    assert written + told(engine.error_log(), nobody, SOURCE_BOUND) == flood


ADDRESS_BOUND = r"one address may log 4096 KiB at once and 2048 KiB a minute"


def test_an_address_past_its_allowance_is_told_within_a_minute_though_it_logs_nothing_more(
        engine_home, start_engine):
    """A session writes past its address's allowance and then waits. (Before,
    the count was told only before the address's next line written, here
    not before the engine stopped.)"""
    home = engine_home()
    engine = start_engine(home)
    noop = "NOOP " + "x" * 4200  # logged cut at 4 KiB
    with RawFtp(engine.port) as ftp:
        assert ftp.reply().startswith("220 ")
        assert ftp.command("USER anonymous").startswith("331 ")
        assert ftp.command("PASS guest@example.com").startswith("230 ")
        for _ in range(1100):
            assert ftp.command(noop).startswith("200 ")

        def told_lines():
            text = (home / "server.log").read_bytes().decode("utf-8")
            return [line[20:] for line in text.split("\r\n") if line]

        assert wait_until(lambda: told(told_lines(), "127.0.0.1", ADDRESS_BOUND) > 0, timeout=TOLD_WITHIN)
        assert ftp.command("QUIT").startswith("221 ")
    assert engine.stop() == 0
