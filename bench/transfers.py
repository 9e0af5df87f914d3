#!/usr/bin/env python3
"""Data-transfer benchmarks of the engine beside vsftpd on the same tree.

    python3 bench/transfers.py [--build build] [--big-mib 1024] [--seconds 10] [--rounds 10]
                               [--list-rounds 8] [--no-groups] [--only-lists]

Workloads (each against the engine and against vsftpd, same run, loopback):
  - speed limit: a 32 MiB download by an account limited to 2 MiB/s,
    measured rate against the limit (engine only; the check is within
    10 %). Every chunk keeps its window's pace and only the last one ends
    without a pause, so the rate is a little above the limit (by one
    chunk's time out of the transfer's);
  - one-stream download throughput of a --big-mib file (curl to /dev/null),
    --rounds times, the two servers in turn (each round starting with the
    other one); the medians are compared, and the median of each round's
    ratio, as a single run on a shared or virtual machine varies by more
    than the difference being measured;
  - many parallel small-file downloads (4 KiB files, 16 sessions, PASV and
    RETR per file) per second for --seconds;
  - LIST of a 10,000-entry directory: cold (first listing) and again
    (the engine serves it from its listing cache);
  - a lone cold LIST of a 10,000-entry directory (a fresh one each round,
    so that the engine's listing cache cannot serve it), --list-rounds
    times, the two servers in turn (each round starting with the other
    one): the medians, and the median of each round's ratio (target: the
    engine at most 1.0 times vsftpd). --only-lists runs this alone.

Scheduling: as root, each server runs in a cpu control group of its own
(vsftpd_peer.ServiceGroups) unless --no-groups leaves them; the engine is
started in this benchmark's session, as one started by hand (or by `make
run`) is, so that with --no-groups it shares the session's scheduling
group with whatever else runs there. The machine's load is printed with
the figures.

vsftpd comes from Debian (installed with apt-get when missing; needs root)
and serves the same tree anonymously on another loopback port.
"""

import argparse
import ftplib
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from vsftpd_peer import ServiceGroups, load_text, start_vsftpd  # noqa: E402

LIMIT = 2 * 1024 * 1024
SMALL_FILES = 200
LIST_ENTRIES = 10000


def make_listed_folders(tree, rounds):
    for round_number in range(rounds):
        folder = tree / "lists" / f"r{round_number}"
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(LIST_ENTRIES):
            with open(folder / f"entry-{i:05d}.txt", "wb"):
                pass
    os.chmod(tree, 0o755)


def make_tree(tree, big_mib):
    tree.mkdir(parents=True, exist_ok=True)
    with open(tree / "big.bin", "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(big_mib):
            f.write(block)
    with open(tree / "limited.bin", "wb") as f:
        f.write(os.urandom(16 * LIMIT))
    small = tree / "small"
    small.mkdir(exist_ok=True)
    for i in range(SMALL_FILES):
        (small / f"f{i}.bin").write_bytes(os.urandom(4096))
    many = tree / "many"
    many.mkdir(exist_ok=True)
    for i in range(LIST_ENTRIES):
        (many / f"entry-{i:05d}.txt").write_bytes(b"x")
    os.chmod(tree, 0o755)


def login(port, user, password):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=120)
    ftp.login(user, password)
    return ftp


def measure_download(port, user, password, name):
    size = [0]
    start = time.monotonic()
    with login(port, user, password) as ftp:
        ftp.retrbinary(f"RETR {name}", lambda block: size.__setitem__(0, size[0] + len(block)), blocksize=1 << 20)
    return size[0] / (time.monotonic() - start)


def single_stream(port, user, password):
    result = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "-w", "%{speed_download}", "--disable-epsv",
         f"ftp://{user}:{password.replace('@', '%40')}@127.0.0.1:{port}/big.bin"], capture_output=True, check=True, text=True)
    return float(result.stdout.replace(",", "."))


def parallel_small(port, user, password, seconds, sessions=16):
    count = [0]
    lock = threading.Lock()
    deadline = time.monotonic() + seconds

    def worker(index):
        with login(port, user, password) as ftp:
            ftp.voidcmd("TYPE I")
            i = index
            while time.monotonic() < deadline:
                ftp.retrbinary(f"RETR small/f{i % SMALL_FILES}.bin", lambda block: None)
                i += sessions
                with lock:
                    count[0] += 1

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(sessions)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return count[0] / (time.monotonic() - start)


def list_times(port, user, password):
    times = []
    with login(port, user, password) as ftp:
        for _ in range(2):
            lines = []
            start = time.monotonic()
            ftp.retrlines("LIST many", lines.append)
            times.append(time.monotonic() - start)
            assert len(lines) >= LIST_ENTRIES, len(lines)
    return times


def lone_list_seconds(port, user, password, folder):
    with login(port, user, password) as ftp:
        lines = []
        start = time.monotonic()
        ftp.retrlines(f"LIST {folder}", lines.append)
        seconds = time.monotonic() - start
    assert len(lines) >= LIST_ENTRIES, len(lines)
    return seconds


def lone_lists(servers, user, password, rounds):
    """The lone cold LIST of each server, --list-rounds times in turns."""
    times = {name: [] for name, _ in servers}
    for round_number in range(rounds):
        for name, server_port in servers[::-1] if round_number % 2 else servers:
            times[name].append(lone_list_seconds(server_port, user, password, f"lists/r{round_number}"))
    ratios = [ours / theirs for ours, theirs in zip(times["zoradsvc"], times["vsftpd"])]
    print(f"lone cold LIST of {LIST_ENTRIES:,} entries, {rounds} rounds in turns ({load_text()}): "
          f"zoradsvc median {statistics.median(times['zoradsvc']) * 1000:.0f} ms, "
          f"vsftpd median {statistics.median(times['vsftpd']) * 1000:.0f} ms; "
          f"zoradsvc to vsftpd per round: median {statistics.median(ratios):.2f} "
          f"({sum(ratio <= 1 for ratio in ratios)} of {rounds} rounds at most level)", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--list-rounds", type=int, default=8)
    parser.add_argument("--no-groups", action="store_true",
                        help="leave both servers in the machine's default scheduling groups")
    parser.add_argument("--only-lists", action="store_true", help="only the lone cold LIST rounds")
    options = parser.parse_args()
    os.environ.setdefault("ZORADSVC", str(ROOT / options.build / "engine" / "zoradsvc"))

    with tempfile.TemporaryDirectory(prefix="zora-bench-") as scratch:
        scratch = Path(scratch)
        port = zora_engine.free_port()
        limited = (
            '<user name="limited">\n<enable>1</enable>\n<password>{clear}pw</password>\n'
            f"<homedir>{scratch / 'home' / 'ftp'}</homedir>\n<maxdownloadspeed>2M</maxdownloadspeed>\n"
            f"<diraccess>\n<access>RLI,{scratch / 'home' / 'ftp'}</access>\n</diraccess>\n</user>\n")
        home = zora_engine.make_home(
            scratch / "home", port, users=[limited],
            server_conf={"dircache": "<maxcachedlisting>100</maxcachedlisting><timeout>600</timeout>"})
        tree = home / "ftp"
        make_tree(tree, 1 if options.only_lists else options.big_mib)
        make_listed_folders(tree, options.list_rounds)
        engine = zora_engine.Engine(home, port=port).start()
        vsftpd_port = zora_engine.free_port()
        vsftpd = start_vsftpd(tree, vsftpd_port, scratch)
        servers = [("zoradsvc", port), ("vsftpd", vsftpd_port)]
        groups = ServiceGroups(not options.no_groups)
        try:
            groups.place_servers(engine.process.pid, vsftpd.pid)
            lone_lists(servers, "anonymous", "bench@", options.list_rounds)
            if options.only_lists:
                return
            rate = measure_download(port, "limited", "pw", "limited.bin")
            print(f"speed limit {LIMIT} B/s: measured {rate:.0f} B/s ({100 * (rate - LIMIT) / LIMIT:+.1f} %)")
            user, password = "anonymous", "bench@"
            streams = {name: [] for name, _ in servers}
            for round_number in range(options.rounds):
                for name, server_port in servers[::-1] if round_number % 2 else servers:
                    streams[name].append(single_stream(server_port, user, password) / (1 << 20))
            ratios = [ours / theirs for ours, theirs in zip(streams["zoradsvc"], streams["vsftpd"])]
            print(f"one stream, zoradsvc to vsftpd per round: median {statistics.median(ratios):.3f} "
                  f"({sum(ratio >= 1 for ratio in ratios)} of {len(ratios)} rounds at least level)")
            for name, server_port in servers:
                rates = streams[name]
                small = parallel_small(server_port, user, password, options.seconds)
                cold, again = list_times(server_port, user, password)
                print(f"{name}: one stream median {statistics.median(rates):.0f} MiB/s "
                      f"({min(rates):.0f}-{max(rates):.0f} over {len(rates)} runs); "
                      f"small files {small:.0f}/s; LIST 10,000 entries cold {cold * 1000:.0f} ms, "
                      f"again {again * 1000:.0f} ms")
        finally:
            vsftpd.terminate()
            vsftpd.wait(10)
            engine.stop()
            groups.remove()


if __name__ == "__main__":
    main()
