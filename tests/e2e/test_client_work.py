"""The work a client starts is bounded and ends with the client: a listing
of a client that has gone is dropped, one address cannot hold the workers
every other client needs, and the engine stops within its stated seconds
whatever is queued."""

import ctypes
import os
import re
import signal
import socket
import threading
import time
from pathlib import Path

from ftp_raw import TIMEOUT, RawFtp, wait_until

# Big enough that its listing is made on the long lane and takes a while:
# names the engine still sorts, each listing some 2 MB.
FLOOD_ENTRIES = 12000
FLOOD_NAME = 100
STATUS_END = b"\r\n212 End of status\r\n"
IN_OPEN = 0x20


def make_folder(folder, entries, name_length):
    folder.mkdir(parents=True)
    for i in range(entries):
        with open(folder / f"{i:06d}-".ljust(name_length, "x"), "wb"):
            pass


def anonymous(port, source="127.0.0.1"):
    ftp = RawFtp(port, source=source)
    assert ftp.reply().startswith("220 ")
    assert ftp.command("USER anonymous").startswith("331 ")
    assert ftp.command("PASS x").startswith("230 ")
    return ftp


class Flood:
    """|count| logged-in clients from |source|, each sending one STAT of
    |folder| and reading its reply on a thread; |done| lists them in the
    order their replies ended."""

    def __init__(self, port, count, source, folder):
        self.clients = [anonymous(port, source) for _ in range(count)]
        self.done = []
        self.lock = threading.Lock()
        self.folder = folder
        self.threads = []

    def send(self):
        for index, client in enumerate(self.clients):
            client.send(f"STAT {self.folder}\r\n")
            thread = threading.Thread(target=self._read, args=(index, client))
            thread.start()
            self.threads.append(thread)

    def _read(self, index, client):
        data = client.buffer
        while not data.endswith(STATUS_END):
            chunk = client.sock.recv(1 << 16)
            assert chunk, f"client {index} closed after {len(data)} bytes"
            data = data[-len(STATUS_END):] + chunk
        with self.lock:
            self.done.append(index)

    def finished(self):
        with self.lock:
            return len(self.done)

    def close(self):
        for thread in self.threads:
            thread.join(TIMEOUT * 4)
        for client in self.clients:
            client.close()


class OpenWatch:
    """Counts the opens of a folder (inotify IN_OPEN): reading a folder's
    entries opens it."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0
        assert self.libc.inotify_add_watch(self.fd, str(folder).encode(), IN_OPEN) >= 0

    def opened(self):
        try:
            return len(os.read(self.fd, 1 << 16)) > 0
        except BlockingIOError:
            return False

    def close(self):
        os.close(self.fd)


# A client that asks for a listing and leaves while it waits in the queue
# (behind 40 listings of its address) leaves nothing behind: its connection
# is gone at once, giving its address's slot back, and its listing is never
# made. The engine used to keep the connection until the queue reached the
# listing and it had been made.
def test_a_queued_listing_of_a_client_that_left_never_runs_and_frees_its_slot(
        engine_home, start_engine):
    flooders = 40
    home = engine_home(server_conf={"maxconns_perip": str(flooders + 1), "maxconnections": "1000"})
    make_folder(home / "ftp" / "flood", FLOOD_ENTRIES, FLOOD_NAME)
    make_folder(home / "ftp" / "watched", 2000, 40)
    engine = start_engine(home)
    flood = Flood(engine.port, flooders, "127.0.0.1", "flood")
    leaving = anonymous(engine.port)
    watch = OpenWatch(home / "ftp" / "watched")
    try:
        flood.send()
        leaving.send("STAT watched\r\n")
        leaving.close()

        def newcomer_greeted():
            try:
                with RawFtp(engine.port) as newcomer:
                    return newcomer.reply().startswith("220 ")
            except (EOFError, ConnectionResetError):
                return False

        assert wait_until(newcomer_greeted, timeout=TIMEOUT * 4, step=0.01)
        assert not watch.opened(), "the slot came back only once the listing had been made"
        assert wait_until(lambda: flood.finished() == flooders, timeout=TIMEOUT * 4)
        # Whatever was queued before this listing has been taken by now.
        with anonymous(engine.port) as last:
            assert last.command("STAT flood").endswith("212 End of status")
        assert not watch.opened(), "the listing of the client that left was made"
    finally:
        watch.close()
        flood.close()


# One address floods the long lane with big listings; a client of another
# address is served while most of the flood still waits, where it used to
# wait behind all of it.
def test_another_address_is_served_while_one_floods_the_long_lane(engine_home, start_engine):
    flooders = 30
    home = engine_home(server_conf={"maxconns_perip": str(flooders), "maxconnections": "1000"})
    make_folder(home / "ftp" / "flood", FLOOD_ENTRIES, FLOOD_NAME)
    engine = start_engine(home)
    flood = Flood(engine.port, flooders, "127.0.0.2", "flood")
    other = anonymous(engine.port, "127.0.0.3")
    try:
        flood.send()
        reply = other.command("STAT flood")
        answered_before = flood.finished()
        assert reply.endswith("212 End of status") and reply.count("\r\n") > FLOOD_ENTRIES
        assert answered_before < flooders // 2, f"{answered_before} of the flood's {flooders} listings came first"
    finally:
        other.close()
        flood.close()


# SIGTERM with 110 listings of a 60,000-entry folder asked for and abandoned:
# the engine ends within the README's seconds (with room for a loaded
# machine) and has saved its statistics. It used to make every queued
# listing first, half a minute and more.
def test_a_stop_with_abandoned_listings_ends_within_seconds_and_saves_statistics(engine_home, start_engine):
    home = engine_home(server_conf={"maxconns_perip": "200", "maxconnections": "1000"})
    make_folder(home / "ftp" / "huge", 60000, 180)
    engine = start_engine(home)
    clients = [anonymous(engine.port) for _ in range(110)]
    for index, client in enumerate(clients):
        client.send("STAT huge\r\n" if index < 100 else "PASV\r\nLIST huge\r\n")
        client.close()
    started = time.monotonic()
    engine.signal(signal.SIGTERM)
    engine.process.wait(120)
    stopped_after = time.monotonic() - started
    assert engine.process.returncode == 0
    assert stopped_after < 10, f"the engine ended {stopped_after:.1f} s after SIGTERM"
    connections = re.search(r"<connections>(\d+)</connections>", (home / "zoradstat.xml").read_text())
    assert connections and int(connections.group(1)) >= 110


def send_queues(port):
    """The bytes the kernel holds unsent or unacknowledged on each of the
    engine's sockets of |port| with a peer (/proc/net/tcp's tx_queue)."""
    local = f"0100007F:{port:04X}"
    queues = []
    for line in Path("/proc/net/tcp").read_text().splitlines()[1:]:
        fields = line.split()
        if fields[1] == local and fields[2] != "00000000:0000":
            queues.append(int(fields[4].split(":")[0], 16))
    return queues


# Clients that ask for a big listing on the control connection and never
# read the reply: each holds only the control connection's bounded send
# buffer in the kernel, not the whole listing. 127 such clients of STAT of a
# big folder held 2.4 MB of socket queue each.
def test_a_client_that_never_reads_its_replies_holds_a_bounded_send_queue(engine_home, start_engine):
    clients = 4
    home = engine_home(server_conf={"maxconns_perip": str(clients + 1)})
    make_folder(home / "ftp" / "huge", FLOOD_ENTRIES, FLOOD_NAME)  # some 2 MB listed
    engine = start_engine(home)
    silent = []
    try:
        for _ in range(clients):
            client = anonymous(engine.port)
            # Its own receive window stays small: what it does not read stays
            # with the engine.
            client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            client.send("STAT huge\r\n")
            silent.append(client)
        # The engine has written what the kernel takes: the queues stop
        # growing.
        last = []

        def settled():
            nonlocal last
            now = sorted(send_queues(engine.port))
            done = now == last and len(now) == clients and min(now) > 0
            last = now
            return done

        assert wait_until(settled, timeout=TIMEOUT * 4, step=1.0), last
        assert max(last) <= 256 * 1024, [f"{queue // 1024} KiB" for queue in last]
        # The listing still reaches a client that reads.
        assert silent[0].sock.recv(4).startswith(b"212-")
    finally:
        for client in silent:
            client.close()
