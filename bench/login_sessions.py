#!/usr/bin/env python3
"""Concurrent logged-in sessions: opens N control connections to a fresh
engine, logs each one in, keeps them all idle, and reports the logins per
second and the engine's resident memory per session.

    python3 bench/login_sessions.py [--sessions 10000] [--build build]

The engine runs on a temporary home on a free loopback port with no
connection limits; it is stopped with SIGTERM at the end.
"""

import argparse
import asyncio
import os
import resource
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402

BENCH_USER = (
    '<user name="bench">\n<enable>1</enable>\n<password>{clear}pw</password>\n'
    "<homedir>{home}</homedir>\n<diraccess>\n<access>RLI,{home}</access>\n</diraccess>\n"
    "<idle>\n<timeout>0</timeout>\n</idle>\n<sessiontimeout>0</sessiontimeout>\n</user>\n")


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS")


async def read_reply(reader):
    while True:
        line = await reader.readline()
        if not line:
            raise EOFError("closed")
        if len(line) >= 4 and line[3:4] == b" ":
            return line.decode()


async def open_session(port, sessions):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    await read_reply(reader)
    writer.write(b"USER bench\r\nPASS pw\r\n")
    assert (await read_reply(reader)).startswith("331"), "USER"
    reply = await read_reply(reader)
    if not reply.startswith("230"):
        raise RuntimeError(reply)
    sessions.append((reader, writer))


async def measure(port, pid, count, parallel):
    """Logs in |count| sessions, |parallel| at a time; returns the seconds
    the logins took and the engine's RSS with all of them open and idle."""
    sessions = []
    started = time.monotonic()
    for first in range(0, count, parallel):
        await asyncio.gather(*(open_session(port, sessions) for _ in range(first, min(count, first + parallel))))
    elapsed = time.monotonic() - started
    await asyncio.sleep(1.0)
    rss = rss_kib(pid)
    for _, writer in sessions:
        writer.close()
    return elapsed, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sessions", type=int, default=10000)
    parser.add_argument("--parallel", type=int, default=200, help="logins in flight at once")
    parser.add_argument("--build", default="build", help="CMake build folder holding zoradsvc")
    args = parser.parse_args()

    os.environ.setdefault("ZORADSVC", str(ROOT / args.build / "engine" / "zoradsvc"))
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < args.sessions + 100:
        sys.exit(f"open-file limit {hard} is too small for {args.sessions} sessions")

    with tempfile.TemporaryDirectory() as folder:
        port = zora_engine.free_port()
        home = Path(folder) / "home"
        home_text = str(home / "ftp")
        zora_engine.make_home(
            home, port, users=[BENCH_USER.replace("{home}", home_text)],
            server_conf={"maxconnections": "0", "maxconns_perip": "0", "logintimeout": "0"})
        engine = zora_engine.Engine(home, port=port).start()
        try:
            time.sleep(0.5)
            before = rss_kib(engine.process.pid)
            elapsed, after = asyncio.run(measure(port, engine.process.pid, args.sessions, args.parallel))
        finally:
            engine.stop()
    print(f"sessions:            {args.sessions}")
    print(f"logins per second:   {args.sessions / elapsed:.0f}  ({elapsed:.2f} s)")
    print(f"engine RSS:          {before} KiB at rest, {after} KiB with every session logged in and idle")
    print(f"RSS per session:     {(after - before) / args.sessions:.2f} KiB  (target: at most 20)")


if __name__ == "__main__":
    main()
