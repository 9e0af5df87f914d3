#!/usr/bin/env python3
"""How much one logged-in session can make the engine write to its activity
log: --sessions anonymous sessions (each a process of its own) send
"NOOP <--kib KiB>" and wait for the reply, over and over, for --seconds;
prints the growth of server.log and the commands sent.

    python3 bench/session_log_flood.py [--build build] [--sessions 4] [--seconds 5] [--kib 60]

The engine runs on a temporary home on a free loopback port (the anonymous
account accepts any password, as with `make run`); it is stopped with
SIGTERM at the end.
"""

import argparse
import multiprocessing
import os
import socket
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402


def read_reply(sock, pending):
    while True:
        while b"\r\n" not in pending[0]:
            chunk = sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            pending[0] += chunk
        line, pending[0] = pending[0].split(b"\r\n", 1)
        if len(line) >= 4 and line[3:4] == b" ":
            return line


def flood(port, seconds, kib, sent):
    pending = [b""]
    with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
        read_reply(sock, pending)
        sock.sendall(b"USER anonymous\r\n")
        read_reply(sock, pending)
        sock.sendall(b"PASS bench@\r\n")
        if not read_reply(sock, pending).startswith(b"230"):
            raise RuntimeError("login refused")
        line = b"NOOP " + b"x" * (kib * 1024 - 7) + b"\r\n"
        count = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            sock.sendall(line)
            read_reply(sock, pending)
            count += 1
        sock.sendall(b"QUIT\r\n")
        read_reply(sock, pending)
    with sent.get_lock():
        sent.value += count


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--sessions", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--kib", type=int, default=60)
    options = parser.parse_args()
    os.environ.setdefault("ZORADSVC", str(Path(options.build) / "engine" / "zoradsvc"))

    with tempfile.TemporaryDirectory(prefix="zora-log-flood-") as folder:
        port = zora_engine.free_port()
        home = zora_engine.make_home(folder, port)
        engine = zora_engine.Engine(home, port=port).start()
        try:
            log = home / "server.log"
            before = log.stat().st_size if log.exists() else 0
            sent = multiprocessing.Value("q", 0)
            workers = [multiprocessing.Process(target=flood, args=(port, options.seconds, options.kib, sent))
                       for _ in range(options.sessions)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            failed = [worker.exitcode for worker in workers if worker.exitcode != 0]
        finally:
            engine.stop()
        grown = log.stat().st_size - before
        print(f"{options.sessions} sessions, {options.seconds:g} s, NOOP of {options.kib} KiB: "
              f"{sent.value} commands, server.log grew {grown / 1048576:.2f} MiB ({grown} bytes)")
        if failed:
            print(f"{len(failed)} sessions failed", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
