"""The anti-hammer brake of the first zorad.xml against what it meets: the
heaviest ordinary use measured in bench/client_connections.py (rclone with
16 transfers and 32 checkers, copy up, copy down and check, back to back
for a minute) is never braked, while a client reconnecting as fast as it
can is blocked, told in both logs when the block begins and, when the
engine stops during it, with its count as it ends. A password guesser
with 16 parallel tasks is blocked by the figure the README gives for it.
Every loop is bounded in time and count; nothing is timed for speed."""

import os
import re
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from ftp_raw import flood_until_refused, refused_without_a_byte, wait_until
from zora_engine import CONF_DIR, SOURCE_DIR, user_xml

WAIT = 60
SHIPPED = (CONF_DIR / "zorad.xml.in").read_text()
README = (SOURCE_DIR / "README.md").read_text()


def brake_of(text):
    """The inside of the <anti-hammer> element of |text|."""
    return re.search(r"<anti-hammer>(.*?)</anti-hammer>", text, re.S).group(1)


def readme_guesser_brake():
    """The <anti-hammer> the README gives a server that must block
    password guessers."""
    after = README[README.index("readme-guesser-brake"):]
    return brake_of(re.search(r"```xml\n(.*?)```", after, re.S).group(1))


def bench_home(engine_home, tmp_path, brake):
    folder = tmp_path / "bench"
    folder.mkdir()
    account = user_xml("bench", folder, "{clear}pw", rights="RWDALMVI").replace("<hidehiddenfile>1<",
                                                                                 "<hidehiddenfile>0<")
    return engine_home(users=[account], server_conf={"anti-hammer": brake}), folder


def brake_lines(home, name):
    path = home / name
    return [line for line in path.read_text(errors="replace").splitlines() if "anti-hammer:" in line] \
        if path.exists() else []


@pytest.mark.skipif(shutil.which("rclone") is None, reason="rclone is missing (scripts/install-deps installs it)")
def test_rclone_with_16_transfers_back_to_back_for_a_minute_is_never_braked(engine_home, start_engine, tmp_path):
    home, _ = bench_home(engine_home, tmp_path, brake_of(SHIPPED))
    engine = start_engine(home)
    tree = tmp_path / "tree"
    for index in range(971):
        folder = tree / f"dir{index % 10:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"file{index:04d}.txt").write_bytes(os.urandom(256 + index % 1024))
    env = dict(os.environ, RCLONE_CONFIG=str(tmp_path / "rclone.conf"), RCLONE_CONFIG_ZORA_TYPE="ftp",
               RCLONE_CONFIG_ZORA_HOST="127.0.0.1", RCLONE_CONFIG_ZORA_PORT=str(engine.port),
               RCLONE_CONFIG_ZORA_USER="bench",
               RCLONE_CONFIG_ZORA_PASS=subprocess.run(["rclone", "obscure", "pw"], capture_output=True, text=True,
                                                      check=True, timeout=WAIT).stdout.strip())
    load = ["--transfers", "16", "--checkers", "32", "--retries", "1", "--low-level-retries", "1"]

    def rclone(*args):
        done = subprocess.run(["rclone", *args, *load], env=env, capture_output=True, text=True, timeout=600)
        assert done.returncode == 0, f"rclone {' '.join(args)}:\n{done.stderr[-3000:]}"

    began, rounds = time.monotonic(), 0
    while time.monotonic() - began < 60:
        down = tmp_path / f"down{rounds}"
        rclone("copy", str(tree), "zora:up")
        rclone("copy", "zora:up", str(down))
        rclone("check", "--download", str(tree), "zora:up")
        shutil.rmtree(down)
        rounds += 1
    assert brake_lines(home, "ftpd.log") == [] and brake_lines(home, "server.log") == []


def test_a_reconnect_flood_is_blocked_and_a_block_the_engine_stop_ends_is_told_with_its_count(
        engine_home, start_engine, tmp_path):
    home, _ = bench_home(engine_home, tmp_path, brake_of(SHIPPED))
    connections = int(re.search(r"<connections>(\d+)</connections>", SHIPPED).group(1))
    engine = start_engine(home)
    flood_until_refused(engine.port)
    assert wait_until(lambda: brake_lines(home, "ftpd.log"), WAIT)
    began = brake_lines(home, "ftpd.log")[0]
    assert re.search(rf"anti-hammer: 127\.0\.0\.1 blocked for 300 s after {connections} connections within \d+ s$",
                     began), began
    for _ in range(3):
        assert refused_without_a_byte(engine.port)
    assert engine.stop() == 0
    for log in ("ftpd.log", "server.log"):
        lines = brake_lines(home, log)
        assert re.search(r"anti-hammer: 127\.0\.0\.1 no longer blocked: the engine stops, [1-9]\d* connections "
                         r"refused in \d+ s$", lines[-1]), (log, lines)
    assert home.joinpath("server.log").read_text().rstrip().endswith("server going down...")


def guess_passwords(port, tasks, stop):
    """|tasks| threads guess the password of "bench" as a guesser does:
    connect, USER and PASS until the server closes, then again; the
    connections each opened and whether they were refused before a byte."""
    opened, refused = [0] * tasks, [0] * tasks

    def task(index):
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=20) as client:
                    opened[index] += 1
                    replies = client.makefile("rb")
                    if not replies.readline():
                        refused[index] += 1
                        continue
                    for guess in range(1000):
                        client.sendall(f"USER bench\r\nPASS guess{index}-{guess}\r\n".encode())
                        if not (replies.readline() and replies.readline()):
                            break
            except (ConnectionResetError, ConnectionRefusedError, BrokenPipeError):
                refused[index] += 1
            except OSError:
                pass

    threads = [threading.Thread(target=task, args=(index,), daemon=True) for index in range(tasks)]
    for thread in threads:
        thread.start()
    return threads, opened, refused


def test_a_guesser_with_16_tasks_is_blocked_by_the_readme_figure_for_guessers(engine_home, tmp_path):
    from zora_engine import Engine
    home, _ = bench_home(engine_home, tmp_path, readme_guesser_brake())
    # The refused login's real delay, as a guesser meets it.
    engine = Engine(home, port=int(re.search(r"<port>(\d+)</port>", (home / "zorad.xml").read_text()).group(1)),
                    env={"ZORAD_FAILED_LOGIN_DELAY_MS": "1000"}).start()
    stop = threading.Event()
    try:
        threads, opened, refused = guess_passwords(engine.port, 16, stop)
        assert wait_until(lambda: brake_lines(home, "ftpd.log"), 600), (sum(opened), engine.diagnostics())
        assert wait_until(lambda: sum(refused) > 0, WAIT)
    finally:
        stop.set()
        engine.stop()
    assert re.search(r"anti-hammer: 127\.0\.0\.1 blocked for \d+ s after \d+ connections within \d+ s$",
                     brake_lines(home, "ftpd.log")[0])
    assert any("no longer blocked" in line for line in brake_lines(home, "server.log"))
