#!/usr/bin/env python3
"""Anonymous clients asking for a huge folder's listing and leaving at once.

    python3 bench/listing_flood.py [--build build] [--engine PATH] [--only one four]

Tree: the anonymous account's folder "huge" holds 60,000 empty files with
180-character names (about 14 MiB of LIST text). Each attacking connection
sends USER anonymous, PASS x, then STAT huge (or PASV and LIST huge) and
closes at once, without reading a reply after the login.

Scenarios, each on a fresh engine:
  one   40 connections from 127.0.0.2, STAT only, sent together; then 50
        more and SIGTERM;
  four  180 connections from 127.0.0.2 to 127.0.0.5, STAT and LIST in turn;
        then 180 more and SIGTERM.

For each it prints:
  - the engine's processor seconds spent after the last attacker of the
    first wave had closed (until it spends no more for two seconds), less
    what the other client's NLST costs on the idle engine (target: under
    1 s);
  - its peak resident memory (VmHWM; target: under 100 MB);
  - the time another client (127.0.0.9) takes for NLST huge, sent right
    after the first wave, against its time on the idle engine (target:
    within 2 s of it);
  - the time from SIGTERM, sent as soon as the second wave has closed, to
    the engine's end (target: within 5 s), and whether the statistics were
    saved (zoradstat.xml rewritten).

The machine's load average is printed with every scenario: on a shared
machine the figures move with it.
"""

import argparse
import ftplib
import os
import signal
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402

ENTRIES = 60000
NAME_LENGTH = 180
OTHER_CLIENT = "127.0.0.9"
IDLE_SECONDS = 2.0
MOST_SECONDS = 600


def make_huge(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(ENTRIES):
        name = f"{i:06d}-".ljust(NAME_LENGTH, "x")
        with open(folder / name, "wb"):
            pass


def processor_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_memory_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def expect(sock, code):
    data = b""
    while not data.endswith(b"\r\n") or not data.split(b"\r\n")[-2][:4] == code + b" ":
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError(f"closed waiting for {code!r}")
        data += chunk


def attacker(port, source, command, barrier):
    """Logs in, waits for the others, sends |command| and closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=60, source_address=(source, 0)) as sock:
        expect(sock, b"220")
        sock.sendall(b"USER anonymous\r\n")
        expect(sock, b"331")
        sock.sendall(b"PASS x\r\n")
        expect(sock, b"230")
        barrier.wait()
        sock.sendall(command)


def attack(port, count, addresses, commands):
    barrier = threading.Barrier(count + 1)
    threads = []
    for i in range(count):
        source = addresses[i % len(addresses)]
        command = commands[(i // len(addresses)) % len(commands)]
        thread = threading.Thread(target=attacker, args=(port, source, command, barrier))
        thread.start()
        threads.append(thread)
    barrier.wait()
    started = time.monotonic()
    for thread in threads:
        thread.join()
    return time.monotonic() - started


def nlst_seconds(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=MOST_SECONDS, source_address=(OTHER_CLIENT, 0))
    ftp.login("anonymous", "bench@")
    names = []
    start = time.monotonic()
    ftp.retrlines("NLST huge", names.append)
    seconds = time.monotonic() - start
    ftp.quit()
    if len(names) != ENTRIES:
        raise RuntimeError(f"NLST gave {len(names)} names")
    return seconds


def wait_quiet(pid):
    """The processor seconds the engine spends from now until it spends
    none for IDLE_SECONDS."""
    start = processor_seconds(pid)
    last = start
    quiet_since = time.monotonic()
    deadline = time.monotonic() + MOST_SECONDS
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = processor_seconds(pid)
        if now - last > 0.02:
            quiet_since = time.monotonic()
        last = now
        if time.monotonic() - quiet_since >= IDLE_SECONDS:
            break
    # The quiet tail itself is not the attack's.
    return last - start


def scenario(name, count, stop_count, addresses, commands, scratch):
    port = zora_engine.free_port()
    home = zora_engine.make_home(scratch / name, port,
                                 server_conf={"maxconns_perip": "1000", "maxconnections": "10000"})
    make_huge(home / "ftp" / "huge")
    engine = zora_engine.Engine(home, port=port, own_session=True).start()
    pid = engine.process.pid
    try:
        nlst_seconds(port)  # the folder in the page cache, as for the attackers
        before = processor_seconds(pid)
        lone = nlst_seconds(port)
        # What the other client's own listing costs, not counted as the attack's.
        lone_processor = processor_seconds(pid) - before
        sent = attack(port, count, addresses, commands)
        result = {}
        waited = [None]
        other = threading.Thread(target=lambda: waited.__setitem__(0, nlst_seconds(port)))
        other.start()
        result["after"] = max(0.0, wait_quiet(pid) - lone_processor)
        other.join(MOST_SECONDS)
        peak = peak_memory_kib(pid)
        stat_file = home / "zoradstat.xml"
        before = stat_file.stat().st_mtime_ns
        time.sleep(0.02)
        attack(port, stop_count, addresses, commands)
        stop_start = time.monotonic()
        engine.process.send_signal(signal.SIGTERM)
        engine.process.wait(MOST_SECONDS)
        stop = time.monotonic() - stop_start
        saved = stat_file.stat().st_mtime_ns != before
        load = os.getloadavg()[0]
        print(f"{name}: {count} connections from {len(addresses)} address(es) sent in {sent:.2f} s "
              f"(load {load:.1f}); processor after they left {result['after']:.2f} s; "
              f"peak memory {peak / 1024:.1f} MiB; other client's NLST {waited[0]:.2f} s "
              f"(alone {lone:.2f} s); stop after {stop_count} more {stop:.2f} s; "
              f"statistics saved: {'yes' if saved else 'no'}")
        sys.stdout.flush()
    finally:
        if engine.running():
            engine.process.kill()
            engine.process.wait(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--engine", help="the zoradsvc program (default: BUILD/engine/zoradsvc)")
    parser.add_argument("--only", nargs="*", choices=["one", "four"], default=["one", "four"])
    options = parser.parse_args()
    os.environ["ZORADSVC"] = options.engine or str(ROOT / options.build / "engine" / "zoradsvc")
    stat = b"STAT huge\r\n"
    listing = b"PASV\r\nLIST huge\r\n"
    with tempfile.TemporaryDirectory(prefix="zora-flood-") as scratch:
        scratch = Path(scratch)
        if "one" in options.only:
            scenario("one", 40, 50, ["127.0.0.2"], [stat], scratch)
        if "four" in options.only:
            scenario("four", 180, 180, [f"127.0.0.{i}" for i in range(2, 6)], [stat, listing], scratch)


if __name__ == "__main__":
    main()
