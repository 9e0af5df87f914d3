"""The listener end to end: refusals before any byte, connection limits,
and the stop on SIGTERM with clients connected."""

import re
import signal
import socket
import time

from ftp_raw import RawFtp, refused_without_a_byte, wait_until
from zora_engine import user_xml


def greeted(port):
    ftp = RawFtp(port)
    assert ftp.reply() == "220 Server Ready."
    return ftp


def admitted(port):
    """A greeted connection, trying again while the harness's probe
    connection may still count against a limit."""
    deadline = time.monotonic() + 5
    while True:
        ftp = RawFtp(port)
        reply = ftp.reply()
        if reply == "220 Server Ready.":
            return ftp
        ftp.close()
        assert time.monotonic() < deadline, reply
        time.sleep(0.05)


def test_limit_per_server(engine_home, start_engine):
    engine = start_engine(engine_home(server_conf={"maxconnections": "2", "maxconns_perip": "0"}))
    with admitted(engine.port), admitted(engine.port):
        with RawFtp(engine.port) as third:
            assert third.reply() == "421 max 2 connections now, please try again later"
            assert third.closed_by_server()


def test_limit_per_address(engine_home, start_engine):
    engine = start_engine(engine_home(server_conf={"maxconnections": "0", "maxconns_perip": "1"}))
    with admitted(engine.port) as first:
        with RawFtp(engine.port) as second:
            assert second.reply() == "421 your ip has max 1 connections now, please try again later"
            assert second.closed_by_server()
        first.close()
        # The place is free again once the first connection has gone.
        assert wait_until(lambda: _greets(engine.port))


def _greets(port):
    with RawFtp(port) as ftp:
        return ftp.reply().startswith("220 ")


def test_ip_deny_rule_refuses_without_a_byte(engine_home, start_engine):
    rules = "\n<deny_nomatch>0</deny_nomatch>\n<ip>-127.0.0.1</ip>\n"
    # Not waited for by connecting: every connection is refused.
    engine = start_engine(engine_home(server_conf={"ipaccess": rules}), wait=False)

    def listening_and_refusing():
        try:
            return refused_without_a_byte(engine.port)
        except ConnectionRefusedError:
            return False

    assert wait_until(listening_and_refusing, timeout=20)
    for _ in range(3):
        assert refused_without_a_byte(engine.port)


def test_deny_nomatch_refuses_and_allow_rule_admits(engine_home, start_engine):
    rules = "\n<deny_nomatch>1</deny_nomatch>\n<ip>+127.0.0.0/8</ip>\n"
    engine = start_engine(engine_home(server_conf={"ipaccess": rules}))
    with greeted(engine.port):
        pass


def test_anti_hammer_refuses_without_a_byte_and_tells_the_block_in_both_logs(engine_home, start_engine):
    hammer = "\n<connections>3</connections>\n<inseconds>60</inseconds>\n<blockseconds>2</blockseconds>\n"
    home = engine_home(server_conf={"anti-hammer": hammer})
    engine = start_engine(home)
    # The harness's probe of the port is normally the first connection of
    # this address; one that ended before the engine took it is not counted,
    # and then one more client is greeted before the refusals begin.
    with greeted(engine.port), greeted(engine.port):
        pass
    refused = 0
    if not refused_without_a_byte(engine.port):
        assert refused_without_a_byte(engine.port)
    refused += 1
    refused += sum(refused_without_a_byte(engine.port) for _ in range(4))
    assert refused == 5

    # Told when it begins and, with the refusals, when it is over.
    began = re.compile(r"^anti-hammer: 127\.0\.0\.1 blocked for 2 s after 3 connections within \d+ s$")
    ended = "anti-hammer: 127.0.0.1 no longer blocked, 5 connections refused in 2 s"
    assert wait_until(lambda: ended in engine.error_log())
    told = [line for line in engine.error_log() if line.startswith("anti-hammer:")]
    assert len(told) == 2 and began.match(told[0]), told
    assert engine.stop() == 0
    activity = [line[20:] for line in (home / "server.log").read_bytes().decode().split("\r\n")]
    assert [line for line in activity if line.startswith("anti-hammer:")] == told


def test_sigterm_with_clients_connected_stops_within_the_bound(engine_home, start_engine, tmp_path):
    home = engine_home(users=[user_xml("bob", tmp_path, "{clear}pw")])
    engine = start_engine(home)
    clients = [greeted(engine.port) for _ in range(3)]
    for client in clients[:2]:
        assert client.command("USER bob").startswith("331 ")
        assert client.command("PASS pw").startswith("230 ")
    started = time.monotonic()
    engine.signal(signal.SIGTERM)
    engine.process.wait(10)
    assert time.monotonic() - started < 6.0
    for client in clients:
        assert client.closed_by_server(timeout=1)
        client.close()
    stats = (home / "zoradstat.xml").read_text()
    # The harness's probe and the three clients.
    assert re.search(r"<totalstat>.*<connections>4</connections>", stats, re.S), stats
    assert re.search(r'<user name="bob">', stats), stats


def test_a_busy_port_is_named_with_its_reason(engine_home, start_engine, port):
    """Another program holds the port: the server does not start, and
    ftpd.log says why, not only that it failed."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("127.0.0.1", port))
    holder.listen(1)
    try:
        engine = start_engine(engine_home(), wait=False)
        deadline = time.monotonic() + 30
        while not [line for line in engine.error_log() if "not started" in line]:
            assert time.monotonic() < deadline, engine.error_log()
            time.sleep(0.05)
        reason = [line for line in engine.error_log() if "not started" in line][0]
        assert f":{port}: Address already in use" in reason, reason
        assert engine.running()
    finally:
        holder.close()
