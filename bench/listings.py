#!/usr/bin/env python3
"""Listings and logins under load, the engine beside vsftpd in one run.

    python3 bench/listings.py [--build build] [--seconds 8] [--rounds 3]

Tree: a folder of 10,000 empty files ("many") and one of 10 ("few"); the
engine's listing cache is off (as shipped), so every listing is cold.

Figures, each taken --rounds times with the two servers in turn (each round
starting with the other one), compared per round and summarised by the
median of the rounds:
  1. LIST of "many" from 8 clients at once, each listing again as soon as
     its listing ended: listings per second (target: the engine at least
     1.2 times vsftpd);
  2. while 16 clients list "many" like that, one client lists "few" over
     and over: the median time from PASV to the "226" (target: the engine
     at most 1.5 times vsftpd);
  3. logins (connect, USER, PASS up to the "230") of an account whose
     stored password is a yescrypt digest, on the engine idle and during
     the load of figure 2, after the small listings (target: the median
     under load at most 1.5 times the idle one);
  4. (reported, no target) one client alone listing "many": the median
     time from sending LIST to the first byte of the listing, which a
     listing sent while it is still being read brings forward.

Each client is a process of its own, so that the clients never wait for
each other in this script. The machine's load average is printed with
every round: on a shared machine the figures move with it.

Scheduling: vsftpd makes every client session a session (setsid) of its
own, and with the kernel's automatic process groups each session gets a
share of the processors equal to a whole program's, which on a busy shared
machine gives vsftpd one share per client against the engine's one. In
service both would run under systemd, each in a control group of its own
where sessions make no groups. So, where the cpu control group hierarchy is
writable (as root), each server is put in a cpu control group of its own
for the run, as two services would be (--no-groups leaves them as they
are; the engine then still runs in a session of its own, as a daemon
does).

vsftpd comes from Debian (installed with apt-get when missing; needs root)
and serves the same tree anonymously on another loopback port.
"""

import argparse
import ctypes
import ftplib
import multiprocessing
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from vsftpd_peer import ServiceGroups, load_text, start_vsftpd  # noqa: E402

BIG_ENTRIES = 10000
SMALL_ENTRIES = 10
THROUGHPUT_CLIENTS = 8
LOAD_CLIENTS = 16
LOGIN_USER = "digest"
LOGIN_PASSWORD = "Yescrypt-Bench-1"
TIMEOUT = 120


def yescrypt(password):
    """A yescrypt digest of |password| made by libcrypt, as the engine
    stores new passwords."""
    crypt = ctypes.CDLL("libcrypt.so.1")
    crypt.crypt_gensalt.restype = ctypes.c_char_p
    crypt.crypt_gensalt.argtypes = [ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_int]
    crypt.crypt.restype = ctypes.c_char_p
    crypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    salt = crypt.crypt_gensalt(b"$y$", 0, None, 0)
    return crypt.crypt(password.encode(), salt).decode()


def make_tree(tree):
    for name, count in (("many", BIG_ENTRIES), ("few", SMALL_ENTRIES)):
        folder = tree / name
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(count):
            (folder / f"entry-{i:05d}.txt").touch()
    os.chmod(tree, 0o755)


def login(port, user="anonymous", password="bench@"):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
    ftp.login(user, password)
    return ftp


def list_once(ftp, folder):
    size = [0]
    ftp.retrbinary(f"LIST {folder}", lambda block: size.__setitem__(0, size[0] + len(block)), blocksize=1 << 16)
    return size[0]


def lister(port, folder, ready, stop, count):
    """A client listing |folder| until |stop| is set; |count| goes up by
    one with every listing it ends."""
    with login(port) as ftp:
        ready.release()
        while not stop.is_set():
            if list_once(ftp, folder) == 0:
                raise RuntimeError("empty listing")
            with count.get_lock():
                count.value += 1


class Load:
    """|clients| processes listing |folder| from the time they are all
    logged in until the end of the block."""

    def __init__(self, port, folder, clients):
        self.ready = multiprocessing.Semaphore(0)
        self.stop_event = multiprocessing.Event()
        self.count = multiprocessing.Value("q", 0)
        self.processes = [
            multiprocessing.Process(target=lister,
                                    args=(port, folder, self.ready, self.stop_event, self.count))
            for _ in range(clients)]

    def __enter__(self):
        for process in self.processes:
            process.start()
        for _ in self.processes:
            if not self.ready.acquire(timeout=TIMEOUT):
                raise RuntimeError("a listing client did not log in")
        return self

    def __exit__(self, *exc):
        self.stop_event.set()
        for process in self.processes:
            process.join(TIMEOUT)
            if process.exitcode != 0:
                raise RuntimeError(f"a listing client failed ({process.exitcode})")


def throughput(port, seconds):
    """Figure 1: listings of "many" per second from 8 clients, counted over
    |seconds| once every client is logged in and listing (so neither the
    clients' start nor their logins are in the figure)."""
    with Load(port, "many", THROUGHPUT_CLIENTS) as load:
        time.sleep(0.5)  # every client is past its first listing's start
        first, start = load.count.value, time.monotonic()
        time.sleep(seconds)
        return (load.count.value - first) / (time.monotonic() - start)


def timed_login(port):
    start = time.monotonic()
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=TIMEOUT)
    ftp.login(LOGIN_USER, LOGIN_PASSWORD)
    elapsed = time.monotonic() - start
    ftp.close()
    return elapsed


def probe_under_load(port, seconds, with_logins):
    """Figures 2 and 3: small listings, then (|with_logins|) logins, each
    for |seconds| while 16 clients list "many". Returns (listing times,
    login times)."""
    listings, logins = [], []
    with Load(port, "many", LOAD_CLIENTS):
        time.sleep(0.5)  # every client is past its first listing's start
        with login(port) as ftp:
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                start = time.monotonic()
                list_once(ftp, "few")
                listings.append(time.monotonic() - start)
        deadline = time.monotonic() + seconds
        while with_logins and time.monotonic() < deadline:
            logins.append(timed_login(port))
    return listings, logins


def first_bytes(port, count):
    """Figure 4: seconds from LIST to the listing's first byte, |count| times."""
    times = []
    with login(port) as ftp:
        for _ in range(count):
            ftp.sendcmd("TYPE A")
            start = time.monotonic()
            with ftp.transfercmd("LIST many") as conn:
                if not conn.recv(1):
                    raise RuntimeError("empty listing")
                times.append(time.monotonic() - start)
                while conn.recv(1 << 16):
                    pass
            ftp.voidresp()
    return times


def idle_logins(port, count):
    return [timed_login(port) for _ in range(count)]


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-groups", action="store_true",
                        help="leave both servers in the machine's default scheduling groups")
    options = parser.parse_args()
    os.environ.setdefault("ZORADSVC", str(ROOT / options.build / "engine" / "zoradsvc"))

    with tempfile.TemporaryDirectory(prefix="zora-bench-") as scratch:
        scratch = Path(scratch)
        port = zora_engine.free_port()
        ftp_home = scratch / "home" / "ftp"
        digest_user = zora_engine.user_xml(LOGIN_USER, ftp_home, password=yescrypt(LOGIN_PASSWORD))
        home = zora_engine.make_home(scratch / "home", port, users=[digest_user],
                                     server_conf={"maxconnections": "0", "maxconns_perip": "0"})
        make_tree(ftp_home)
        engine = zora_engine.Engine(home, port=port, own_session=True).start()
        vsftpd_port = zora_engine.free_port()
        vsftpd = start_vsftpd(ftp_home, vsftpd_port, scratch)
        servers = [("zoradsvc", port), ("vsftpd", vsftpd_port)]
        groups = ServiceGroups(not options.no_groups)
        groups.place_servers(engine.process.pid, vsftpd.pid)
        rates = {name: [] for name, _ in servers}
        small = {name: [] for name, _ in servers}
        first = {name: [] for name, _ in servers}
        login_ratios = []
        try:
            for round_number in range(options.rounds):
                print(f"round {round_number + 1} ({load_text()})", flush=True)
                for name, server_port in servers[::-1] if round_number % 2 else servers:
                    rate = throughput(server_port, options.seconds)
                    rates[name].append(rate)
                    engine_side = name == "zoradsvc"
                    idle = statistics.median(idle_logins(server_port, 20)) if engine_side else 0
                    listings, logins = probe_under_load(server_port, options.seconds, engine_side)
                    small[name].append(statistics.median(listings))
                    first[name].append(statistics.median(first_bytes(server_port, 10)))
                    line = (f"  {name}: LIST of {BIG_ENTRIES:,} from {THROUGHPUT_CLIENTS} clients {rate:.1f}/s; "
                            f"LIST of {SMALL_ENTRIES} during {LOAD_CLIENTS} big ones: median "
                            f"{ms(small[name][-1])} ({len(listings)} listings); first byte of a lone LIST "
                            f"of {BIG_ENTRIES:,}: median {ms(first[name][-1])}")
                    if engine_side:
                        busy = statistics.median(logins)
                        login_ratios.append(busy / idle)
                        line += (f"; yescrypt logins idle {ms(idle)}, during the big listings {ms(busy)} "
                                 f"({len(logins)} logins)")
                    print(line + f" ({load_text()})", flush=True)
            rate_ratios = [ours / theirs for ours, theirs in zip(rates["zoradsvc"], rates["vsftpd"])]
            latency_ratios = [ours / theirs for ours, theirs in zip(small["zoradsvc"], small["vsftpd"])]
            print(f"cold LIST from {THROUGHPUT_CLIENTS} clients, zoradsvc to vsftpd: median "
                  f"{statistics.median(rate_ratios):.2f}x (rounds {', '.join(f'{r:.2f}' for r in rate_ratios)}; "
                  "target at least 1.2)")
            print(f"small LIST latency under load, zoradsvc to vsftpd: median "
                  f"{statistics.median(latency_ratios):.2f}x (rounds "
                  f"{', '.join(f'{r:.2f}' for r in latency_ratios)}; target at most 1.5)")
            first_ratios = [ours / theirs for ours, theirs in zip(first["zoradsvc"], first["vsftpd"])]
            print(f"first byte of a lone big LIST, zoradsvc to vsftpd: median "
                  f"{statistics.median(first_ratios):.2f}x (rounds "
                  f"{', '.join(f'{r:.2f}' for r in first_ratios)}; reported only)")
            print(f"yescrypt login latency under load to idle (zoradsvc): median "
                  f"{statistics.median(login_ratios):.2f}x (rounds "
                  f"{', '.join(f'{r:.2f}' for r in login_ratios)}; target at most 1.5)")
            print(load_text())
        finally:
            vsftpd.terminate()
            vsftpd.wait(10)
            engine.stop()
            groups.remove()


if __name__ == "__main__":
    main()
