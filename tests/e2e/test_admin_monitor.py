"""The administration program's live monitor against the real engine.

zora_admin_driver's scenario "monitor" opens the main window offscreen
against an engine started here and answers commands on its stdin with what
the window shows (one JSON line each), while the event loop keeps running.
The tests run real FTP clients (ftplib) meanwhile and judge the window as an
operator would: the connection list and tree, the logs, the transfer lists,
the status bar, and the effect of its actions on the clients and on the
engine's documents.
"""

import ftplib
import io
import json
import os
import re
import select
import socket
import struct
import subprocess
import time

import pytest

from ftp_raw import wait_until
from zora_automation import attached
from zora_engine import free_port, user_xml

ANSWER_TIMEOUT = 60.0
STATE_TIMEOUT = 30.0
DATA = os.urandom(3 * 1024 * 1024 + 123)
UPLOAD = os.urandom(700 * 1024)


def format_bytes(n):
    if n > 1048576:
        return f"{n / 1048576:.2f}M"
    if n > 1024:
        return f"{n / 1024:.2f}K"
    return str(n)


def size_value(text):
    number = float(text.rstrip("KM"))
    return number * (1024 if text.endswith("K") else 1048576 if text.endswith("M") else 1)


class Monitor:
    """The driver process: one command line in, one JSON answer out."""

    def __init__(self, home, socket_path):
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        self.process = subprocess.Popen(
            [os.environ["ZORA_ADMIN_DRIVER"], "monitor", str(home), socket_path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        assert self.read()["ready"]

    def read(self):
        ready, _, _ = select.select([self.process.stdout], [], [], ANSWER_TIMEOUT)
        assert ready, "the driver gave no answer"
        line = self.process.stdout.readline()
        assert line, self.process.stderr.read()
        return json.loads(line)

    def __call__(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.read()
        assert answer["ok"], (command, answer)
        return answer

    def wait(self, check, what):
        """The first snapshot for which |check| holds."""
        deadline = time.monotonic() + STATE_TIMEOUT
        while True:
            snap = self("snapshot")
            if check(snap):
                return snap
            assert time.monotonic() < deadline, f"the window never showed {what}: {json.dumps(snap)[:3000]}"
            time.sleep(0.1)

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=20)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


@pytest.fixture
def engine(engine_home, start_engine, socket_path, tmp_path):
    bob_home = tmp_path / "bob"
    bob_home.mkdir()
    (bob_home / "data.bin").write_bytes(DATA)
    home = engine_home(users=[user_xml("bob", bob_home, "{clear}Secret1", rights="RWDALMI")])
    started = start_engine(home, env={"ZORAD_AUTOMATION_SOCKET": socket_path})
    assert wait_until(lambda: os.path.exists(socket_path), timeout=20), started.diagnostics()
    started.socket = socket_path
    started.bob_home = bob_home
    return started


@pytest.fixture
def monitor(engine, tmp_path):
    admin_home = tmp_path / "admin"
    admin_home.mkdir()
    driven = Monitor(admin_home, engine.socket)
    yield driven
    driven.close()


def login(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=20)
    ftp.login("bob", "Secret1")
    return ftp


def row_of(snap, ident):
    return next((row for row in snap["conns"] if row[0] == str(ident)), None)


def test_a_session_shows_in_the_lists_logs_and_statistics(engine, monitor):
    ftp = login(engine.port)
    snap = monitor.wait(lambda s: any(row[1] == "bob" for row in s["conns"]), "the logged-in session")
    row = next(row for row in snap["conns"] if row[1] == "bob")
    ident = row[0]
    assert row[2] == "127.0.0.1"
    assert row[3] in ("Browsing", "Idle")
    assert row[4].rstrip("/") == str(engine.bob_home)
    assert f"bob: 127.0.0.1 [{ident}]" in snap["tree"]

    # A download and an upload appear with the sizes the client moved.
    received = bytearray()
    started = time.monotonic()
    ftp.retrbinary("RETR data.bin", received.extend)
    client_seconds = time.monotonic() - started
    assert bytes(received) == DATA
    ftp.storbinary("STOR up.bin", io.BytesIO(UPLOAD))
    # The log view is written by the window's log timer, after the lists.
    snap = monitor.wait(lambda s: s["downloads"] and s["uploads"] and "Upload finished:" in s["log"],
                        "both transfers and their log lines")
    down = snap["downloads"][0]
    assert down[0] == str(engine.bob_home / "data.bin")
    assert down[1] == format_bytes(len(DATA))
    assert down[4:6] == ["bob", "127.0.0.1"] and down[8] == ident
    # The engine times the transfer inside the client's own time, so its
    # speed is at least about what the client saw.
    assert size_value(down[3]) >= len(DATA) / client_seconds / 2, (down, client_seconds)
    up = snap["uploads"][0]
    assert up[0] == str(engine.bob_home / "up.bin") and up[1] == format_bytes(len(UPLOAD))
    assert size_value(up[3]) > 0
    assert snap["hits"][0][:2] == [str(engine.bob_home / "data.bin"), "1"]

    # The screen log holds the session's lines in order, the password masked.
    log = snap["log"]
    assert "Secret1" not in log
    marks = ["Connected", "USER bob", "PASS ******", "User bob logged in", "RETR data.bin",
             "Download finished:", "STOR up.bin", "Upload finished:"]
    places = [log.find(mark) for mark in marks]
    assert -1 not in places and places == sorted(places), list(zip(marks, places))
    assert f"bob: 127.0.0.1 [{ident}]  >   RETR data.bin" in log

    # The status bar and the server panel agree with the engine's statistics.
    client = attached(engine.socket)
    stat = client.call("GetServerStat").out[0]
    client.close()
    files_down = (stat[2] << 32) | stat[3]
    files_up = (stat[4] << 32) | stat[5]
    bytes_down = (stat[6] << 32) | stat[7]
    bytes_up = (stat[8] << 32) | stat[9]
    assert files_down == 1 and files_up == 1
    snap = monitor.wait(
        lambda s: s["panels"]["SFiles"] == f"{files_down} / {files_up}", "the engine's file counts")
    assert snap["status"] == ["Server running", "Connections: 1"]
    assert snap["panels"]["STraffic"] == f"{bytes_down / 1048576:.2f} / {bytes_up / 1048576:.2f}"
    assert snap["panels"]["SConns"].startswith("1 / ")

    # Spying: the spied session's lines go to the spy log, in order.
    monitor(f"select {ident}")
    monitor("spy")
    ftp.voidcmd("NOOP")
    ftp.voidcmd("SYST")
    # The spy page's caption follows at the next tick of the global timer.
    snap = monitor.wait(lambda s: "SYST" in s["spy"] and s["spytab"].endswith(f"bob: 127.0.0.1 [{ident}]"),
                        "the spied commands")
    assert snap["spy"].find("NOOP") < snap["spy"].find("SYST")
    assert "SYST" not in snap["log"], "the spied lines go to the spy log only"
    monitor("stop-spy")

    # "nolog" pauses the screen log, "realtime" resumes it.
    # Events keep their order: once the download after the paused command
    # shows in its list, the window has had that command too.
    monitor("mode nolog")
    ftp.voidcmd("PWD")
    ftp.retrbinary("RETR data.bin", lambda data: None)
    monitor.wait(lambda s: len(s["downloads"]) == 2, "the second download")
    monitor("mode realtime")
    ftp.cwd(".")
    snap = monitor.wait(lambda s: "CWD ." in s["log"], "the log after resuming")
    assert "PWD" not in snap["log"]

    # Kill closes the session and its row.
    monitor(f"select {ident}")
    monitor("kill")
    monitor.wait(lambda s: row_of(s, ident) is None, "the killed row gone")
    with pytest.raises((EOFError, ConnectionError, ftplib.Error, OSError)):
        for _ in range(50):
            ftp.voidcmd("NOOP")
            time.sleep(0.1)
    assert not any(row[5] == ident for row in monitor("snapshot")["past"]), "a killed connection has no past row"


def test_a_slow_download_moves_the_live_figures_and_one_stopped_from_the_window_says_so(engine, monitor):
    big = os.urandom(24 * 1024 * 1024)
    (engine.bob_home / "big.bin").write_bytes(big)
    ftp = login(engine.port)
    snap = monitor.wait(lambda s: any(row[1] == "bob" for row in s["conns"]), "the logged-in session")
    ident = next(row for row in snap["conns"] if row[1] == "bob")[0]
    monitor(f"select {ident}")
    ftp.voidcmd("TYPE I")
    data = ftp.transfercmd("RETR big.bin")
    data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    # About 200 KB a second for some seconds: the traffic the window shows
    # moves with it (0.2 MB a second, two decimals), not in the kernel's
    # bursts of megabytes many seconds apart.
    seen_traffic, seen_speeds, received = set(), set(), 0
    until = time.monotonic() + 8
    while time.monotonic() < until:
        chunk = data.recv(20000)
        assert chunk
        received += len(chunk)
        time.sleep(0.1)
        panels = monitor("snapshot")["panels"]
        seen_traffic.add(panels["STraffic"])
        seen_speeds.add(panels["SSpeed"])
    assert len(seen_traffic) >= 4, (sorted(seen_traffic), received)
    assert seen_speeds - {"0.00 / 0.00"}, seen_speeds

    # Stopped from the window: the client hears 426, and the connection's
    # own list marks the transfer stopped instead of a transfer of nothing.
    monitor("stop-transfer")
    data.close()
    with pytest.raises(ftplib.Error, match="^426"):
        ftp.voidresp()
    # The mark comes at once, the bytes when the engine answers for the
    # session's counters.
    snap = monitor.wait(lambda s: s["conndownloads"] and s["conndownloads"][0][5].endswith(" stopped")
                        and s["conndownloads"][0][1], "the stopped transfer marked and counted")
    # Its size and speed are the bytes the session counted (they showed
    # empty, while a failed transfer showed both).
    row = snap["conndownloads"][0]
    assert row[0] == str(engine.bob_home / "big.bin"), row
    assert size_value(row[1]) >= received and size_value(row[3]) > 0, (row, received)
    ftp.close()


def reset(sock):
    """Closes |sock| with a reset, as a client that breaks a transfer off."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def test_a_download_the_client_breaks_off_is_marked_failed_with_its_bytes(engine, monitor):
    """The engine tells no end of a download that failed: the connection's
    list and then its past record marked it running, 0 bytes, for good.
    Broken off by a reset data connection (426) and by a killed client, it
    is marked failed with the bytes the engine counted."""
    (engine.bob_home / "big.bin").write_bytes(os.urandom(16 * 1024 * 1024))
    ftp = login(engine.port)
    snap = monitor.wait(lambda s: any(row[1] == "bob" for row in s["conns"]), "the logged-in session")
    ident = next(row for row in snap["conns"] if row[1] == "bob")[0]
    monitor(f"select {ident}")
    ftp.voidcmd("TYPE I")

    def part_of_a_download():
        data = ftp.transfercmd("RETR big.bin")
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        received = 0
        while received < 512 * 1024:
            chunk = data.recv(65536)
            assert chunk
            received += len(chunk)
        return data

    reset(part_of_a_download())
    with pytest.raises(ftplib.Error, match="^426"):
        ftp.voidresp()
    snap = monitor.wait(lambda s: s["conndownloads"] and s["conndownloads"][0][5].endswith(" failed"),
                        "the download broken off marked failed")
    row = snap["conndownloads"][0]
    assert row[0] == str(engine.bob_home / "big.bin") and size_value(row[1]) > 0, row

    # Killed: both connections reset at once.
    data = part_of_a_download()
    ftp.file.close()
    reset(ftp.sock)
    reset(data)
    snap = monitor.wait(lambda s: s["past"], "the killed client's past connection")
    monitor("select-past 0")
    snap = monitor.wait(lambda s: len(s["pastdownloads"]) == 2, "the past connection's downloads")
    # The bytes the engine counted as they left.
    assert all(row[5].endswith(" failed") and size_value(row[1]) > 0 for row in snap["pastdownloads"]), \
        snap["pastdownloads"]


def test_lists_keep_their_order_and_selection_while_connections_come(engine, monitor):
    (engine.bob_home / "z.bin").write_bytes(b"z")
    (engine.bob_home / "a.bin").write_bytes(b"a")
    # Past nine, identifiers sorted as texts would put 10 before 2.
    sessions = [login(engine.port) for _ in range(11)]
    snap = monitor.wait(lambda s: len(s["conns"]) == 11, "eleven sessions")
    ids = [int(row[0]) for row in snap["conns"]]
    assert ids == sorted(ids)
    assert snap["arrows"]["conns"] == [0, "asc"]
    assert snap["arrows"]["past"] == [0, "asc"]
    assert snap["arrows"]["downloads"] is None and snap["arrows"]["hits"] is None

    # Transfers and hits keep their arrival order, newest on top.
    sessions[0].retrbinary("RETR z.bin", lambda data: None)
    sessions[0].retrbinary("RETR a.bin", lambda data: None)
    snap = monitor.wait(lambda s: len(s["downloads"]) == 2 and len(s["hits"]) == 2, "both downloads")
    assert [os.path.basename(row[0]) for row in snap["downloads"]] == ["a.bin", "z.bin"]
    assert [os.path.basename(row[0]) for row in snap["hits"]] == ["a.bin", "z.bin"]

    # The first click on the sorted column turns it, and the arrow follows.
    monitor("click conns 0")
    snap = monitor("snapshot")
    assert [int(row[0]) for row in snap["conns"]] == sorted(ids, reverse=True)
    assert snap["arrows"]["conns"] == [0, "desc"]

    # The selected connection's log page keeps its lines when another
    # connection arrives.
    monitor(f"select {ids[0]}")
    for ftp in sessions:
        ftp.voidcmd("NOOP")
    monitor.wait(lambda s: "NOOP" in s["connlog"], "the selected session's log")
    sessions.append(login(engine.port))
    snap = monitor.wait(lambda s: len(s["conns"]) == 12, "the twelfth session")
    assert "NOOP" in snap["connlog"]

    # Rebuilt from the engine, the connection tree is sorted by its texts.
    monitor("mode clean")
    monitor("mode realtime")
    snap = monitor.wait(lambda s: len(s["tree"]) == 12, "the rebuilt tree")
    assert snap["tree"] == sorted(snap["tree"], key=str.lower)
    for ftp in sessions:
        ftp.quit()


def test_kill_and_ban_refuses_the_next_connection(engine, monitor):
    ftp = login(engine.port)
    snap = monitor.wait(lambda s: any(row[1] == "bob" for row in s["conns"]), "the session")
    ident = next(row for row in snap["conns"] if row[1] == "bob")[0]
    monitor(f"select {ident}")
    monitor("kill-ban 60")
    with pytest.raises((EOFError, ConnectionError, ftplib.Error, OSError)):
        for _ in range(50):
            ftp.voidcmd("NOOP")
            time.sleep(0.1)
    with pytest.raises((EOFError, ConnectionError, ftplib.Error, OSError)):
        login(engine.port)
    monitor.wait(lambda s: any(row[1:] == ["127.0.0.1", "Banned address"] for row in s["denied"]),
                 "the refused connection")


def test_a_quick_setting_with_a_typo_is_refused_and_the_engine_keeps_its_value(engine, monitor):
    """" 300.1.1.1 " became "All addresses" (every address from the next
    start), "abc" 0 (no limit) and port 0 port 21: each is refused with a
    word, the cell shows what it held, and zorad.xml is unchanged."""
    before = (engine.home / "zorad.xml").read_text()
    for key, typo, word in (("IP", " 300.1.1.1 ", "not a valid IPv4 address"),
                            ("IP", "127", "not a valid IPv4 address"),
                            ("MaxConnections", "abc", "digits only"),
                            ("Port", "0", "from 1 to 65535")):
        answer = monitor(f"quick {key} {typo}")
        assert len(answer["boxes"]) == 1 and word in answer["boxes"][0], (key, typo, answer)
    after = (engine.home / "zorad.xml").read_text()
    for name in ("ip", "maxconnections", "port"):
        first = re.compile(rf"<{name}>(.*?)</{name}>")
        assert first.search(after).group(1) == first.search(before).group(1), name


def test_a_new_port_is_saved_and_the_box_says_the_running_server_keeps_its_own_until_restarted(engine, monitor):
    other = free_port()
    answer = monitor(f"quick Port {other}")
    [box] = answer["boxes"]
    assert box.endswith(" | The server's address, port and type change when the server is next started: it goes "
                        "on listening as before until you stop and start it."), answer
    assert f"<port>{other}</port>" in (engine.home / "zorad.xml").read_text()
    login(engine.port).quit()  # still where it was
    # Unchanged settings applied again say nothing.
    assert not monitor(f"quick Port {other}")["boxes"]


def test_a_quick_setting_reaches_the_engine(engine, monitor):
    answer = monitor("quick MaxConnections 1")
    assert not answer["boxes"], answer
    assert wait_until(lambda: "<maxconnections>1</maxconnections>" in (engine.home / "zorad.xml").read_text(),
                      timeout=STATE_TIMEOUT)
    first = login(engine.port)
    with pytest.raises(ftplib.error_temp, match="^421"):
        login(engine.port)
    monitor.wait(lambda s: any(row[1:] == ["127.0.0.1", "Connection limit"] for row in s["denied"]),
                 "the refusal by the limit")
    first.quit()


@pytest.mark.parametrize("mode", ["realtime", "nolog"])
def test_stopping_the_server_from_the_window_is_told_in_the_log(engine, monitor, mode):
    """The window turns the engine's events off while it stops the server,
    so the engine's ServerStop was never heard: no "FTP server stopped"
    line, unlike a stop by another program. Each stop is told once."""
    monitor(f"mode {mode}")
    monitor("page log")
    monitor("server stop")
    snap = monitor.wait(lambda s: "FTP server stopped" in s["log"], "the stop told in the log")
    monitor("server start")
    monitor.wait(lambda s: "FTP server started" in s["log"].split("FTP server stopped")[-1], "the start told")
    # Stopped by another administration program: the event tells it.
    client = attached(engine.socket)
    client.call("StopServer", "0")
    client.close()
    snap = monitor.wait(lambda s: s["log"].count("FTP server stopped") == 2, "the other stop told")
    time.sleep(1)
    assert monitor("snapshot")["log"].count("FTP server stopped") == 2, snap["log"]
