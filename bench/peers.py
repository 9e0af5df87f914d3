#!/usr/bin/env python3
"""The engine beside the FTP servers users of Debian choose from: vsftpd,
ProFTPD and Pure-FTPd, in one run, on the same tree, each on a loopback
port of its own, anonymous.

    python3 bench/peers.py [--build build] [--rounds 5] [--seconds 5] [--big-mib 512]
                           [--only WORKLOAD ...] [--peers vsftpd proftpd pure-ftpd] [--no-groups]
                           [--syscalls]

Workloads (a C client of the benchmark's own, bench/ftp_load.c, built at
the start, so that the client costs every server the same and little; the
streams with curl):
  small       4 KiB files, 16 sessions, PASV and RETR per file (files/s)
  tls-stream  one protected download of a --big-mib file (MiB/s)
  stream      the same in clear (MiB/s)
  tls-small   4 KiB files over protected data connections, 8 sessions, a
              full TLS handshake per file (files/s)
  list        a lone cold LIST of a 10,000-entry folder, a fresh folder for
              every server and round (ms; the engine's listing cache off)
  login       login and QUIT by 64 clients at once (logins/s)

Every round measures each workload on every server, the servers in turns
(each round starting with another one). Per round, the engine's figure is
divided by each peer's (a time the other way round: above 1 is the engine
ahead) and by the best peer's of that round; the medians over the rounds
are printed, with how many rounds the engine was ahead, and the machine's
load. A single run on a shared machine varies by more than the differences
measured, so only ratios taken in one run are compared.

--syscalls first counts each server's system calls per small file (strace
-f -c on the server while one session downloads for --seconds): a figure
that does not depend on the machine's load.

Peers: ftp_peers.py (installed from Debian when missing; needs root), each
configured as printed at the start. As root each server and the clients
run in a cpu control group of their own (vsftpd_peer.ServiceGroups), as
services under systemd would, unless --no-groups.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

import ftp_peers  # noqa: E402
import zora_engine  # noqa: E402
from tls_cert import DEFAULT_PASS_PHRASE, install_cert_pem, make_cert_pem  # noqa: E402
from vsftpd_peer import ServiceGroups, load_text  # noqa: E402

SMALL_FILES = 200
LIST_ENTRIES = 10000
MIB = 1 << 20

# name: (unit, larger is better, label)
WORKLOADS = {
    "small": ("files/s", True, "4 KiB files, 16 sessions, PASV+RETR each"),
    "tls-stream": ("MiB/s", True, "TLS one stream"),
    "stream": ("MiB/s", True, "one stream"),
    "tls-small": ("files/s", True, "TLS 4 KiB files, a handshake each, 8 sessions"),
    "list": ("ms", False, f"lone cold LIST of {LIST_ENTRIES:,}"),
    "login": ("/s", True, "login+QUIT, 64 clients"),
}
STARTERS = {"vsftpd": ftp_peers.start_vsftpd_peer, "proftpd": ftp_peers.start_proftpd,
            "pure-ftpd": ftp_peers.start_pureftpd}


def build_client(folder):
    client = folder / "ftp_load"
    subprocess.run(["cc", "-O2", "-pthread", "-o", str(client), str(ROOT / "bench" / "ftp_load.c"),
                    "-lssl", "-lcrypto"], check=True)
    return client


def make_tree(tree, big_mib, list_folders):
    tree.mkdir(parents=True, exist_ok=True)
    with open(tree / "big.bin", "wb") as f:
        block = os.urandom(MIB)
        for _ in range(big_mib):
            f.write(block)
    (tree / "small").mkdir(exist_ok=True)
    for i in range(SMALL_FILES):
        (tree / "small" / f"f{i}.bin").write_bytes(os.urandom(4096))
    for name in list_folders:
        folder = tree / "lists" / name
        folder.mkdir(parents=True)
        for i in range(LIST_ENTRIES):
            with open(folder / f"entry-{i:05d}.txt", "wb"):
                pass
    for path in [tree, *tree.rglob("*")]:
        os.chmod(path, 0o755 if path.is_dir() else 0o644)


def split_cert_pem(cert_pem, folder):
    """The peers' files: the certificate, the key without a pass phrase,
    and both in one PEM (Pure-FTPd)."""
    crt, key, both = folder / "peer.crt", folder / "peer.key", folder / "peer.pem"
    text = cert_pem.read_text()
    crt.write_text(text[text.index("-----BEGIN CERTIFICATE-----"):])
    subprocess.run(["openssl", "pkey", "-in", str(cert_pem), "-passin", f"pass:{DEFAULT_PASS_PHRASE}",
                    "-out", str(key)], check=True, capture_output=True)
    both.write_text(key.read_text() + crt.read_text())
    for path in (key, both):
        path.chmod(0o600)
    return crt, key, both


def curl_stream(port, tls):
    options = ["--ssl-reqd", "--insecure"] if tls else []
    result = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "-w", "%{speed_download}", "--disable-epsv", *options,
         f"ftp://anonymous:bench%40@127.0.0.1:{port}/big.bin"], capture_output=True, check=True, text=True)
    return float(result.stdout.replace(",", ".")) / MIB


def run_client(client, *arguments):
    result = subprocess.run([str(client), *map(str, arguments)], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"ftp_load {' '.join(map(str, arguments))}: {result.stderr.strip()}")
    return float(result.stdout.split()[0])


def measure(workload, client, name, port, round_number, seconds):
    if workload == "small":
        return run_client(client, "small", port, 16, seconds, SMALL_FILES)
    if workload == "tls-small":
        return run_client(client, "small", port, 8, seconds, SMALL_FILES, "tls")
    if workload in ("stream", "tls-stream"):
        return curl_stream(port, workload == "tls-stream")
    if workload == "list":
        return run_client(client, "list", port, f"lists/{name}-r{round_number}")
    return run_client(client, "login", port, 64, seconds)


def system_calls_per_file(client, port, pid, seconds):
    """The system calls a server makes per 4 KiB file served to one session
    (strace -f -c on the server, its children included), and the three
    most frequent."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as counts:
        tracer = subprocess.Popen(["strace", "-f", "-c", "-o", counts.name, "-p", str(pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)  # attached to every thread
        files = run_client(client, "small", port, 1, seconds, SMALL_FILES) * seconds
        time.sleep(0.3)
        tracer.send_signal(signal.SIGINT)
        tracer.wait(30)
        rows = [line.split() for line in counts.read().splitlines() if re.match(r"\s*\d+\.\d+\s", line)]
    calls = {row[-1]: int(row[3]) for row in rows if row[-1] != "total"}
    top = sorted(calls.items(), key=lambda item: -item[1])[:3]
    return sum(calls.values()) / files, ", ".join(f"{name} {count / files:.1f}" for name, count in top)


def ratio(workload, ours, theirs):
    """Above 1: the engine ahead; None where either failed."""
    if ours is None or theirs is None:
        return None
    return ours / theirs if WORKLOADS[workload][1] else theirs / ours


def median_text(values):
    taken = [value for value in values if value is not None]
    failed = len(values) - len(taken)
    text = f"{statistics.median(taken):,.0f}" if taken else "-"
    return text + (f" ({failed} failed)" if failed else "")


def report(workload, figures, peers):
    unit, larger, label = WORKLOADS[workload]
    ours = figures["zoradsvc"]
    medians = ", ".join(f"{name} {median_text(values)}" for name, values in figures.items())
    print(f"{label} ({unit}, medians): {medians}")
    best = []
    for i in range(len(ours)):
        measured = [figures[peer][i] for peer in peers if figures[peer][i] is not None]
        best.append((max if larger else min)(measured) if measured else None)
    for peer, theirs in [*((peer, figures[peer]) for peer in peers), ("best peer", best)]:
        ratios = [ratio(workload, a, b) for a, b in zip(ours, theirs)]
        taken = [r for r in ratios if r is not None]
        if not taken:
            print(f"  zoradsvc to {peer}: no round measured both")
            continue
        print(f"  zoradsvc to {peer}: median {statistics.median(taken):.2f}x "
              f"(rounds {', '.join('-' if r is None else f'{r:.2f}' for r in ratios)}; ahead in "
              f"{sum(r > 1 for r in taken)} of {len(taken)})")


def measured(workload, client, name, port, round_number, seconds):
    """measure(), or None with the reason printed when the server failed
    the workload (a refused PASV, say): the round is left out of its
    ratios, and the run goes on."""
    try:
        return measure(workload, client, name, port, round_number, seconds)
    except (RuntimeError, subprocess.SubprocessError) as error:
        print(f"round {round_number + 1} {workload}: {name} failed: {error}", flush=True)
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--big-mib", type=int, default=512)
    parser.add_argument("--only", nargs="+", choices=list(WORKLOADS), default=list(WORKLOADS))
    parser.add_argument("--peers", nargs="+", choices=list(STARTERS), default=list(STARTERS))
    parser.add_argument("--no-groups", action="store_true",
                        help="leave the servers in the machine's default scheduling groups")
    parser.add_argument("--syscalls", action="store_true",
                        help="first the system calls per small file of each server (strace -c), one session")
    options = parser.parse_args()
    os.environ.setdefault("ZORADSVC", str(ROOT / options.build / "engine" / "zoradsvc"))
    names = ["zoradsvc", *options.peers]

    with tempfile.TemporaryDirectory(prefix="zora-peers-") as scratch:
        scratch = Path(scratch)
        # The peers look at the tree as nobody before they shut themselves in.
        os.chmod(scratch, 0o755)
        client = build_client(scratch)
        cert_pem = make_cert_pem(scratch / "certificate")
        crt, key, both = split_cert_pem(cert_pem, scratch)
        port = zora_engine.free_port()
        low, high = ftp_peers.PASSIVE_PORTS["zoradsvc"]
        home = zora_engine.make_home(scratch / "home", port, server_conf={
            "type": "explicit_ssl", "maxconnections": "2000", "maxconns_perip": "2000",
            "passivemode": f"<port_begin>{low}</port_begin><port_end>{high}</port_end>"})
        install_cert_pem(cert_pem, home)
        tree = home / "ftp"
        lists = [f"{name}-r{r}" for name in names for r in range(options.rounds)] if "list" in options.only else []
        make_tree(tree, options.big_mib if {"stream", "tls-stream"} & set(options.only) else 1, lists)
        servers, peers = {}, {}
        engine = zora_engine.Engine(home, port=port, own_session=True)
        groups = ServiceGroups(not options.no_groups)
        try:
            engine.start()
            servers["zoradsvc"] = (port, engine.process.pid)
            for name in options.peers:
                folder = scratch / name
                folder.mkdir()
                tls = (crt, key) if name != "pure-ftpd" else both
                peers[name] = STARTERS[name](tree, zora_engine.free_port(), folder, tls=tls)
                servers[name] = (peers[name].port, peers[name].pid)
                print(peers[name].describe(), flush=True)
            print(f"zoradsvc on 127.0.0.1:{port}: {home / 'zorad.xml'} (explicit FTPS, connection limits raised, "
                  f"anti-hammer off, listing cache off, passive ports {low}-{high}, the rest as shipped)")
            grouped = all(groups.place(name, pid) for name, (_, pid) in servers.items())
            grouped = grouped and groups.place("clients", os.getpid())
            print("each server and the clients in a cpu control group of their own" if grouped else
                  "servers in the default scheduling groups", flush=True)
            if options.syscalls:
                for name in names:
                    per_file, top = system_calls_per_file(client, *servers[name], options.seconds)
                    print(f"{name}: {per_file:.1f} system calls per 4 KiB file served (most: {top})", flush=True)
            figures = {workload: {name: [] for name in names} for workload in options.only}
            for round_number in range(options.rounds):
                order = names[round_number % len(names):] + names[:round_number % len(names)]
                for workload in options.only:
                    for name in order:
                        value = measured(workload, client, name, servers[name][0], round_number, options.seconds)
                        figures[workload][name].append(value)
                    row = ", ".join(f"{name} {median_text(figures[workload][name][-1:])}" for name in names)
                    print(f"round {round_number + 1} {workload} ({WORKLOADS[workload][0]}): {row} ({load_text()})",
                          flush=True)
            print(f"\nper-round ratios over {options.rounds} rounds ({load_text()}):")
            for workload in options.only:
                report(workload, figures[workload], options.peers)
        finally:
            for peer in peers.values():
                peer.stop()
            if engine.process is not None:
                engine.stop()
            groups.remove()


if __name__ == "__main__":
    main()
