#!/usr/bin/env python3
"""Floods of log lines against a fresh engine: prints each log's size before
and after, the lines written and the lines told as skipped, and when the
first skip was told.

    python3 bench/log_floods.py [--build build | --engine PATH] [--only sleeping missing refused quiet]

  sleeping  every download runs /bin/sleep 1 (onfile_downloaded): four
            sessions loop over PASV and RETR of a small file for 30 s, far
            faster than the event programs end ("event onfile_downloaded:
            program ... dropped, too many event programs" in ftpd.log)
  missing   every download runs a program that does not exist: one session
            downloads 2,000 times ("... not started: ..." in ftpd.log)
  refused   3,000 connections of user nobody, who is no administrator, to
            the automation socket ("automation client refused: uid 65534
            ..." in ftpd.log; as root only)
  quiet     the activity log's reserve for quiet addresses under attack:
            13 addresses spend their allowances, 100 more write about
            200 KiB each, then 20 addresses each send 150 NOOPs a second
            for 90 s; after 20 s of that a victim from another address
            logs in, uploads five files and deletes them, and quits. Prints
            the victim's lines found in server.log (of those an
            administrator needs: the login, every STOR and DELE with their
            replies) and when the whole log's skips were first told

Each flood gets a fresh engine (the anonymous account of `make run`, every
log switch on, connection limits off, the anti-hammer brake off) on a
temporary home and a free loopback port, stopped with SIGTERM at the end.
"""

import argparse
import ftplib
import io
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from address_log_flood import Control  # noqa: E402

SKIPPED = re.compile(rb"skipped (\d+) lines?")


def event_document(program):
    return ('<?xml version="1.0"?>\r\n<zoradevent>\r\n<general>\r\n'
            f'<event type="onfile_downloaded">{program}</event>\r\n</general>\r\n'
            "<advanced>\r\n</advanced>\r\n</zoradevent>")


# --- the floods ----------------------------------------------------------------


def downloads(port, seconds=None, count=None):
    """Downloads small.txt over and over, for |seconds| or |count| times;
    returns how many."""
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=60)
        ftp.login()
        done = 0
        deadline = time.monotonic() + (seconds or 0)
        while (count is not None and done < count) or (seconds is not None and time.monotonic() < deadline):
            ftp.retrbinary("RETR small.txt", lambda data: None)
            done += 1
        ftp.quit()
    return done


def sleeping_flood(port):
    results = []
    threads = [threading.Thread(target=lambda: results.append(downloads(port, seconds=30))) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return f"{sum(results)} downloads by 4 sessions in 30 s"


def missing_flood(port):
    return f"{downloads(port, count=2000)} downloads by one session"


REFUSER = ("import socket, sys\n"
           "for _ in range(int(sys.argv[2])):\n"
           "    s = socket.socket(socket.AF_UNIX)\n"
           "    try:\n"
           "        s.connect(sys.argv[1])\n"
           "    except OSError:\n"
           "        pass\n"
           "    s.close()\n")


def refused_flood(socket_path):
    os.chmod(os.path.dirname(socket_path), 0o755)
    os.chmod(socket_path, 0o666)
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
                    REFUSER, socket_path, "3000"], check=True, timeout=300)
    return "3000 connections of uid 65534"


NOOP = b"NOOP " + b"x" * 4200  # logged cut at 4 KiB


def long_noops(port, source, count):
    control = Control(port, source)
    control.login()
    for _ in range(count):
        control.command(NOOP)
    control.close()


def paced_noops(port, source, per_second, seconds):
    """NOOPs at |per_second|, sent a tenth of a second's worth at a time."""
    control = Control(port, source)
    control.login()
    batch = per_second // 10
    deadline = time.monotonic() + seconds
    next_batch = time.monotonic()
    while time.monotonic() < deadline:
        control.sock.sendall(b"NOOP\r\n" * batch)
        for _ in range(batch):
            control.reply()
        next_batch += 0.1
        time.sleep(max(0.0, next_batch - time.monotonic()))
    control.close()


def run_addresses(target, sources, *args):
    workers = [multiprocessing.Process(target=target, args=(args[0], source, *args[1:])) for source in sources]
    for worker in workers:
        worker.start()
    return workers


def join(workers):
    for worker in workers:
        worker.join()
    if any(worker.exitcode != 0 for worker in workers):
        raise RuntimeError(f"{sum(worker.exitcode != 0 for worker in workers)} clients failed")


VICTIM = "127.3.0.1"


def victim_session(port):
    """The victim's session; returns the texts of the kept lines it makes."""
    kept = ["USER victim", "331 ", "PASS ******", "230 ", "user logined"]
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=60, source_address=(VICTIM, 0))
        ftp.login("victim", "Victim.Pw1")
        for n in range(5):
            ftp.storbinary(f"STOR upload{n}.bin", io.BytesIO(b"x" * 1000))
            kept += [f"STOR upload{n}.bin", "150 ", "226 ", "finished uploading"]
        for n in range(5):
            ftp.delete(f"upload{n}.bin")
            kept += [f"DELE upload{n}.bin", "250 "]
        ftp.quit()
    return kept


def quiet_flood(port, log):
    began = time.monotonic()
    join(run_addresses(long_noops, [f"127.1.0.{1 + n}" for n in range(13)], port, 1000))
    join(run_addresses(long_noops, [f"127.1.1.{1 + n}" for n in range(100)], port, 48))
    print(f"    {time.monotonic() - began:5.1f} s: 113 addresses spent; server.log {log.stat().st_size / 1048576:.1f} MiB")
    noopers = run_addresses(paced_noops, [f"127.2.0.{1 + n}" for n in range(20)], port, 150, 90)
    attack = time.monotonic()
    time.sleep(20)
    kept = victim_session(port)
    told_at = None
    while any(worker.is_alive() for worker in noopers):
        if told_at is None and b"skipped" in log.read_bytes() and re.search(
                rb"skipped \d+ lines?: the whole log", log.read_bytes()):
            told_at = time.monotonic() - attack
        time.sleep(1)
    join(noopers)
    lines = [line[20:] for line in log.read_bytes().decode("utf-8", "replace").split("\r\n") if f"({VICTIM}) > " in line]
    texts = [line.split(" > ", 1)[1] for line in lines]
    found = 0
    unused = list(texts)
    for want in kept:
        match = next((text for text in unused if text.startswith(want)), None)
        if match is not None:
            unused.remove(match)
            found += 1
    told = "never" if told_at is None else f"{told_at:.0f} s after the twenty began"
    return (f"victim: {len(lines)} lines written, {found} of its {len(kept)} kept lines found; "
            f"the whole log's skips told {told}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--engine", help="the zoradsvc program (default: the one of --build)")
    parser.add_argument("--only", nargs="*", choices=["sleeping", "missing", "refused", "quiet"])
    options = parser.parse_args()
    os.environ["ZORADSVC"] = options.engine or str(Path(options.build) / "engine" / "zoradsvc")

    failed = 0
    for name in options.only or ["sleeping", "missing", "refused", "quiet"]:
        if name == "refused" and os.geteuid() != 0:
            print(f"{name:9} skipped: needs root to act as user nobody")
            continue
        with tempfile.TemporaryDirectory(prefix="zora-log-floods-") as folder:
            os.chmod(folder, 0o755)
            port = zora_engine.free_port()
            uploads = Path(folder) / "uploads"
            users = [zora_engine.user_xml("victim", uploads, "{clear}Victim.Pw1", rights="RWDALI")]
            documents = {}
            if name in ("sleeping", "missing"):
                program = "/bin/sleep 1" if name == "sleeping" else "/nonexistent/zora-event-program"
                documents["zoradevent.xml"] = event_document(program)
            home = zora_engine.make_home(Path(folder) / "home", port, users=users, documents=documents,
                                         server_conf={"maxconnections": "0", "maxconns_perip": "0"},
                                         files={"small.txt": b"x" * 100})
            uploads.mkdir()
            socket_path = os.path.join(folder, "run", "zorad.sock")
            engine = zora_engine.Engine(home, port=port, env={"ZORAD_AUTOMATION_SOCKET": socket_path,
                                                               "ZORAD_ADMIN_GROUP": "adm"}).start()
            log = home / ("server.log" if name == "quiet" else "ftpd.log")
            before = log.stat().st_size if log.exists() else 0
            began = time.monotonic()
            try:
                if name == "sleeping":
                    what = sleeping_flood(port)
                elif name == "missing":
                    what = missing_flood(port)
                elif name == "refused":
                    what = refused_flood(socket_path)
                else:
                    what = quiet_flood(port, log)
            except (RuntimeError, OSError, EOFError, ftplib.Error, subprocess.SubprocessError) as error:
                print(f"{name:9} failed: {error}")
                failed += 1
                continue
            finally:
                took = time.monotonic() - began
                # The engine tells skips within a minute, with nothing more
                # written: wait a little longer for the first (a flood that
                # skipped nothing has nothing to tell).
                told_while_running = log.exists() and SKIPPED.search(log.read_bytes()) is not None
                first_told = None
                while not told_while_running and log.exists() and time.monotonic() - began < took + 70:
                    if SKIPPED.search(log.read_bytes()):
                        first_told = time.monotonic() - began
                        break
                    time.sleep(1)
                engine.stop()
            text = log.read_bytes()
            lines = text.count(b"\n")
            told = sum(int(n) for n in SKIPPED.findall(text))
            if told_while_running:
                when = "the first while the flood ran"
            elif first_told is not None:
                when = f"the first {first_told:.0f} s after the flood began"
            else:
                when = "none before the engine stopped"
            print(f"{name:9} {took:5.1f} s: {log.name} {before} bytes before, {len(text)} after "
                  f"({(len(text) - before) / 1024:.1f} KiB, {lines} lines); {what}; "
                  f"{told} lines told as skipped, {when}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
