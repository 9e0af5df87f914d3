#!/usr/bin/env python3
"""How much activity log clients that mean to fill the disk can make a fresh
engine write, when one connection's share is not enough for them: prints
the growth of server.log for each flood.

    python3 bench/address_log_flood.py [--build build | --engine PATH] [--only reconnect retr spread] [--brake]

  reconnect   8 clients for 10 s, each connecting, logging in, writing about
              1 MiB of log (NOOP lines cut at 4 KiB) and closing, again and
              again
  retr        4 sessions for 15 s, each downloading an empty file over and
              over (PASV, RETR, the data connection read to its end)
  spread      200 sessions from 50 addresses (127.0.0.2 to 127.0.0.51, four
              each) for 10 s, each sending long NOOP lines

Each flood gets a fresh engine (the anonymous account of `make run`, every
log switch on, connection limits off) with the anti-hammer brake off, or
with the brake of the first zorad.xml (--brake). The engine runs on a
temporary home on a free loopback port and is stopped with SIGTERM at the
end; every client is a process of its own (spread: a thread per session in
one process per address).
"""

import argparse
import multiprocessing
import os
import re
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402

NOOP = b"NOOP " + b"x" * 4200 + b"\r\n"  # logged cut at 4 KiB
NOOPS_PER_MIB = 240


class Control:
    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0))
        self.pending = b""
        self.reply()

    def reply(self):
        while True:
            while b"\r\n" not in self.pending:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise EOFError("closed")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\r\n", 1)
            if len(line) >= 4 and line[3:4] == b" ":
                return line

    def command(self, line):
        self.sock.sendall(line if line.endswith(b"\r\n") else line + b"\r\n")
        return self.reply()

    def login(self):
        self.command(b"USER anonymous")
        if not self.command(b"PASS bench@").startswith(b"230"):
            raise RuntimeError("login refused")

    def close(self):
        try:
            self.command(b"QUIT")
        finally:
            self.sock.close()


def reconnecting(port, seconds, counts):
    deadline = time.monotonic() + seconds
    sent = refused = 0
    while time.monotonic() < deadline:
        try:
            control = Control(port)
            control.login()
            for _ in range(NOOPS_PER_MIB):
                control.command(NOOP)
                sent += 1
            control.close()
        except (OSError, EOFError, RuntimeError):
            refused += 1  # the brake's reset, or a limit
            time.sleep(0.01)
    with counts.get_lock():
        counts[0] += sent
        counts[1] += refused


def empty_downloads(port, seconds, counts):
    control = Control(port)
    control.login()
    control.command(b"TYPE I")
    deadline = time.monotonic() + seconds
    done = 0
    while time.monotonic() < deadline:
        reply = control.command(b"PASV").decode()
        numbers = [int(n) for n in re.search(r"\((\d+,\d+,\d+,\d+,\d+,\d+)\)", reply).group(1).split(",")]
        with socket.create_connection(("127.0.0.1", numbers[4] * 256 + numbers[5]), timeout=30) as data:
            if not control.command(b"RETR empty.txt").startswith(b"150"):
                raise RuntimeError("RETR refused")
            while data.recv(65536):
                pass
        if not control.reply().startswith(b"226"):
            raise RuntimeError("download not complete")
        done += 1
    control.close()
    with counts.get_lock():
        counts[0] += done


def one_address(port, source, sessions, seconds, counts):
    sent = [0] * sessions

    def session(index):
        control = Control(port, source)
        control.login()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            control.command(NOOP)
            sent[index] += 1
        control.close()

    threads = [threading.Thread(target=session, args=(index,)) for index in range(sessions)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    with counts.get_lock():
        counts[0] += sum(sent)


def run_flood(name, port):
    counts = multiprocessing.Array("q", 2)
    if name == "reconnect":
        workers = [multiprocessing.Process(target=reconnecting, args=(port, 10, counts)) for _ in range(8)]
    elif name == "retr":
        workers = [multiprocessing.Process(target=empty_downloads, args=(port, 15, counts)) for _ in range(4)]
    else:
        workers = [multiprocessing.Process(target=one_address, args=(port, f"127.0.0.{2 + n}", 4, 10, counts))
                   for n in range(50)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if any(worker.exitcode != 0 for worker in workers):
        raise RuntimeError(f"{sum(worker.exitcode != 0 for worker in workers)} clients failed")
    return {"reconnect": f"{counts[0]} NOOP lines sent, {counts[1]} connections refused",
            "retr": f"{counts[0]} downloads",
            "spread": f"{counts[0]} NOOP lines sent"}[name]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--engine", help="the zoradsvc program (default: the one of --build)")
    parser.add_argument("--only", nargs="*", choices=["reconnect", "retr", "spread"])
    parser.add_argument("--brake", action="store_true", help="the anti-hammer brake of the first zorad.xml")
    options = parser.parse_args()
    os.environ["ZORADSVC"] = options.engine or str(Path(options.build) / "engine" / "zoradsvc")
    shipped = (zora_engine.CONF_DIR / "zorad.xml.in").read_text()
    brake = re.search(r"<anti-hammer>(.*?)</anti-hammer>", shipped, re.S).group(1)

    failed = 0
    for name in options.only or ["reconnect", "retr", "spread"]:
        with tempfile.TemporaryDirectory(prefix="zora-address-flood-") as folder:
            port = zora_engine.free_port()
            settings = {"maxconnections": "0", "maxconns_perip": "0"}
            if options.brake:
                settings["anti-hammer"] = brake
            home = zora_engine.make_home(folder, port, server_conf=settings, files={"empty.txt": b""})
            engine = zora_engine.Engine(home, port=port).start()
            log = home / "server.log"
            before = log.stat().st_size
            try:
                began = time.monotonic()
                what = run_flood(name, port)
                took = time.monotonic() - began
            except RuntimeError as error:
                print(f"{name:10} failed: {error}")
                failed += 1
                continue
            finally:
                engine.stop()
            grown = log.stat().st_size - before
            text = log.read_bytes()
            skipped = sum(int(n) for n in re.findall(rb"skipped (\d+) ", text))
            print(f"{name:10} {took:5.1f} s: server.log grew {grown / 1048576:7.2f} MiB; {what}; "
                  f"{skipped} lines told as skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
