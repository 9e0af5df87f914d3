"""The limits of the first zorad.xml against what they meet: the heaviest
ordinary use measured in bench/client_connections.py (rclone with 16
transfers and 32 checkers, copy up, copy down and check, back to back for
a minute, and the connections it holds open at once) is never braked or
refused, while a client reconnecting as fast as it can is blocked, told in
both logs when the block begins and, when the engine stops during it, with
its count as it ends. A password guesser, with few tasks or paced, is
blocked by its refused logins, and its connections open before the block
have no further password checked. Every loop is bounded in time and count;
nothing is timed for speed."""

import concurrent.futures
import os
import re
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from ftp_raw import RawFtp, flood_until_refused, refused_without_a_byte, wait_until
from tls_cert import install_cert_pem, make_cert_pem
from zora_engine import CONF_DIR, free_port, user_xml

WAIT = 60
SHIPPED = (CONF_DIR / "zorad.xml.in").read_text()


def brake_of(text):
    """The inside of the <anti-hammer> element of |text|."""
    return re.search(r"<anti-hammer>(.*?)</anti-hammer>", text, re.S).group(1)


def figure(name, text=SHIPPED):
    return int(re.search(rf"<{name}>(\d+)</{name}>", text).group(1))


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


def guess_passwords(port, tasks, stop, pause=0.0):
    """|tasks| threads guess the password of "bench" as a guesser does:
    connect, USER and PASS until the server closes, then again, each
    waiting |pause| seconds before each guess; the connections each opened
    and whether they were refused before a byte."""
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
                        if stop.wait(pause):
                            break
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


def test_64_connections_at_once_from_one_address_are_all_greeted(engine_home, start_engine):
    # rclone with 16 transfers and 32 checkers holds more than 50 at once.
    engine = start_engine(engine_home(server_conf={"anti-hammer": brake_of(SHIPPED)}))
    clients = []
    try:
        for _ in range(64):
            client = socket.create_connection(("127.0.0.1", engine.port), timeout=20)
            clients.append(client)
        greetings = [client.makefile("rb").readline() for client in clients]
    finally:
        for client in clients:
            client.close()
    assert [line[:4] for line in greetings] == [b"220 "] * 64, [line for line in greetings if line[:4] != b"220 "]


def passwords_checked(home):
    """The PASS lines of server.log less those refused unchecked."""
    text = (home / "server.log").read_text(errors="replace")
    return text.count("> PASS ******") - text.count("the password was not checked")


@pytest.mark.parametrize("tasks, pause", [(4, 0.0), (1, 0.2)], ids=["4-tasks", "paced"])
def test_a_guesser_is_blocked_by_its_refused_logins_and_its_open_connections_guess_no_more(
        engine_home, start_engine, tmp_path, tasks, pause):
    home, _ = bench_home(engine_home, tmp_path, brake_of(SHIPPED))
    failed, within, block = (figure(name) for name in ("failedlogins", "failedinseconds", "failedblockseconds"))
    # The pace is far below what the connection brake counts: refused
    # logins are what gives the guesser away.
    assert figure("connections") > 10 * failed
    engine = start_engine(home)
    # A connection opened before the block, waiting with its user named.
    waiting = socket.create_connection(("127.0.0.1", engine.port), timeout=20)
    replies = waiting.makefile("rb")
    assert replies.readline().startswith(b"220 ")
    waiting.sendall(b"USER bench\r\n")
    assert replies.readline().startswith(b"331 ")
    stop = threading.Event()
    try:
        guess_passwords(engine.port, tasks, stop, pause)
        assert wait_until(lambda: brake_lines(home, "ftpd.log"), 600), engine.diagnostics()
        assert wait_until(lambda: brake_lines(home, "server.log"), WAIT)
    finally:
        stop.set()
    began = brake_lines(home, "ftpd.log")[0]
    assert re.search(rf"anti-hammer: 127\.0\.0\.1 blocked for {block} s after {failed} refused logins within "
                     rf"(\d+) s$", began), began
    assert int(re.search(r"within (\d+) s$", began).group(1)) <= within
    # Blocked: the right password of the connection opened before is not
    # checked, and the connection closes; new connections get no byte.
    waiting.sendall(b"PASS pw\r\n")
    assert replies.readline().startswith(b"530 ")
    assert replies.readline() == b""
    waiting.close()
    assert refused_without_a_byte(engine.port)
    # No more checked than the figure and the guesses that were being
    # judged as the block began.
    assert failed <= passwords_checked(home) <= failed + tasks, passwords_checked(home)
    assert engine.stop() == 0
    ended = brake_lines(home, "server.log")[-1]
    assert re.search(r"anti-hammer: 127\.0\.0\.1 no longer blocked after refused logins: the engine stops, "
                     r"[1-9]\d* connections and logins refused in \d+ s$", ended), ended


# The guesser brake's table: what refuses a login against whether the brake
# counts it and what the client is answered. Each row is tried as often as
# the brake's figure from an address of its own; then a new connection of
# that address is refused before a byte when the row counted, and greeted
# when it did not. What a guesser meets counts (a wrong password; a name
# that cannot log in, whatever was typed with it, decided before the
# password); the server's own failure and a refusal that read no password
# count nothing.
INCORRECT = "530 Login or password incorrect."
UNJUDGED = "421 The login could not be checked now, try again later."
OVER_TLS = "530 Log in over TLS: send AUTH SSL, then USER."
REFUSALS = [
    # (reason, engine, user, password, USER reply, PASS reply, counts)
    ("wrong password", "plain", "bob", "wrong", "331 ", INCORRECT, True),
    ("unknown name", "plain", "nobody", "pw", "331 ", INCORRECT, True),
    ("disabled account", "plain", "off", "pw", "331 ", INCORRECT, True),
    ("the account's IP rules refuse the address, right password", "plain", "closed", "pw", "331 ", INCORRECT, True),
    ("the account's IP rules refuse the address, wrong password", "plain", "closed", "x", "331 ", INCORRECT, True),
    ("no home folder, right password", "plain", "homeless", "pw", "331 ", INCORRECT, True),
    ("the account at its most connections, right password", "plain", "one", "pw", "331 ", INCORRECT, False),
    ("the authentication program says no", "program", "bob", "wrong", "331 ", INCORRECT, True),
    ("the authentication program does not answer in time", "program", "slow", "pw", "331 ", UNJUDGED, False),
    ("an SSL-only account over plain text", "explicit", "sslonly", "pw", OVER_TLS, INCORRECT, False),
    ("an unknown name over plain text", "explicit", "nobody", "pw", OVER_TLS, INCORRECT, False),
]
GUESSES = 3
GUESSER_BRAKE = (f"\n<connections>0</connections>\n<inseconds>60</inseconds>\n<blockseconds>60</blockseconds>\n"
                 f"<failedlogins>{GUESSES}</failedlogins>\n<failedinseconds>3600</failedinseconds>\n"
                 f"<failedblockseconds>3600</failedblockseconds>\n")


def test_the_guesser_brake_counts_only_what_a_guesser_meets(engine_home, start_engine, tmp_path):
    def account(name, **kwargs):
        home = tmp_path / "homes" / name
        if name != "homeless":
            home.mkdir(parents=True)
        return user_xml(name, home, "{clear}pw", **kwargs)

    users = [account("bob"), account("off", enable=False), account("homeless"),
             account("closed", extra="<ipaccess>\n<deny_nomatch>1</deny_nomatch>\n</ipaccess>\n"),
             account("one", extra="<maxconnections>1</maxconnections>\n")]
    engines = {"plain": start_engine(engine_home(users=users, server_conf={"anti-hammer": GUESSER_BRAKE}))}
    # The program decides every login of its engine; "slow" outlasts its
    # ten seconds.
    port = free_port()
    checked = engine_home(port=port, users=[account("slow")], server_conf={"anti-hammer": GUESSER_BRAKE})
    (checked / "auth").write_text('#!/bin/sh\n[ "$1" = slow ] && sleep 30\n[ "$2" = pw ]\n')
    (checked / "auth").chmod(0o755)
    engines["program"] = start_engine(checked, port=port)
    port = free_port()
    ssl_only = user_xml("sslonly", tmp_path / "homes" / "bob", "{clear}pw").replace(
        "<explicit_ssl_logintype>both", "<explicit_ssl_logintype>ssl")
    explicit = engine_home(port=port, users=[ssl_only],
                           server_conf={"anti-hammer": GUESSER_BRAKE, "type": "explicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "cert"), explicit)
    engines["explicit"] = start_engine(explicit, port=port)

    # "one" is logged in already, from elsewhere.
    holder = RawFtp(engines["plain"].port, source="127.0.0.200")
    holder.reply()
    assert holder.command("USER one").startswith("331 ")
    assert holder.command("PASS pw").startswith("230 ")

    def attempt(row, source):
        _, engine, user, password, asked, answered, _ = row
        with RawFtp(engines[engine].port, source=source, timeout=60) as ftp:
            assert ftp.reply().startswith("220 "), (row[0], source)
            assert ftp.command(f"USER {user}").startswith(asked), row[0]
            return ftp.command(f"PASS {password}")

    results = {}
    with concurrent.futures.ThreadPoolExecutor(len(REFUSALS) * GUESSES) as pool:
        for index, row in enumerate(REFUSALS):
            source = f"127.0.0.{10 + index}"
            results[row[0]] = (source, [pool.submit(attempt, row, source) for _ in range(GUESSES)])
    table = []
    for reason, engine, _, _, _, answered, counts in REFUSALS:
        source, replies = results[reason]
        replies = [reply.result() for reply in replies]
        try:
            greeted = RawFtp(engines[engine].port, source=source).reply().startswith("220 ")
        except ConnectionResetError:
            greeted = False
        table.append((reason, replies, not greeted))
        assert replies == [answered] * GUESSES, (reason, replies)
    print("\n".join(f"{reason}: {replies[0]} | counted: {counted}" for reason, replies, counted in table))
    assert [(reason, counted) for reason, _, counted in table] == [(row[0], row[6]) for row in REFUSALS]
    holder.close()
