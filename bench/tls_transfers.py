#!/usr/bin/env python3
"""Protected (TLS) data-transfer benchmarks of the engine beside vsftpd.

    python3 bench/tls_transfers.py [--build build] [--big-mib 1024] [--rounds 5] [--seconds 5]

Both servers serve the same tree on loopback with the same certificate,
explicit FTPS (AUTH, then PROT P), anonymous. Workloads, each against the
engine and against vsftpd in the same run:
  - one-stream download throughput of a --big-mib file with curl to
    /dev/null, in clear and over TLS (target over TLS: at least 1.5 times
    vsftpd);
  - protected small-file downloads (4 KiB, 8 sessions, each a process of
    its own, PASV and RETR per file, a full TLS handshake on every data
    connection) per second for --seconds once all are logged in (target:
    at least vsftpd's).
Every figure is taken --rounds times with the two servers in turn (each
round starting with the other one); the ratios are per round and their
median is printed, with the machine's load average. Each server runs in a
cpu control group of its own where possible (vsftpd_peer.ServiceGroups).

vsftpd comes from Debian (installed with apt-get when missing; needs root);
it is given the key without its pass phrase, which it cannot use.
"""

import argparse
import ftplib
import os
import ssl
import subprocess
import sys
import tempfile
import multiprocessing
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
import statistics  # noqa: E402

from vsftpd_peer import TLS_CONF, ServiceGroups, load_text, start_vsftpd  # noqa: E402
from tls_cert import DEFAULT_PASS_PHRASE, install_cert_pem, make_cert_pem  # noqa: E402

SMALL_FILES = 100
MIB = 1 << 20


def make_tree(tree, big_mib):
    tree.mkdir(parents=True, exist_ok=True)
    with open(tree / "big.bin", "wb") as f:
        block = os.urandom(MIB)
        for _ in range(big_mib):
            f.write(block)
    small = tree / "small"
    small.mkdir(exist_ok=True)
    for i in range(SMALL_FILES):
        (small / f"f{i}.bin").write_bytes(os.urandom(4096))
    os.chmod(tree, 0o755)


def split_cert_pem(cert_pem, folder):
    """vsftpd's two files: the certificate, and the key without a pass phrase."""
    crt, key = folder / "vsftpd.crt", folder / "vsftpd.key"
    text = cert_pem.read_text()
    crt.write_text(text[text.index("-----BEGIN CERTIFICATE-----"):])
    subprocess.run(["openssl", "pkey", "-in", str(cert_pem), "-passin", f"pass:{DEFAULT_PASS_PHRASE}",
                    "-out", str(key)], check=True, capture_output=True)
    key.chmod(0o600)
    return crt, key


def start_vsftpd_tls(tree, port, folder, crt, key):
    return start_vsftpd(tree, port, folder, extra_conf=TLS_CONF.format(crt=crt, key=key))


def curl_download(port, tls):
    options = ["--ssl-reqd", "--insecure"] if tls else []
    result = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "-w", "%{speed_download}", "--disable-epsv", *options,
         f"ftp://anonymous:bench%40@127.0.0.1:{port}/big.bin"], capture_output=True, check=True, text=True)
    return float(result.stdout.replace(",", "."))


def client_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def protected_login(port):
    ftp = ftplib.FTP_TLS(context=client_context(), timeout=60)
    ftp.connect("127.0.0.1", port)
    # The mechanism both servers know (ftplib's auth() asks for TLS).
    ftp.voidcmd("AUTH SSL")
    ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname=ftp.host)
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    ftp.login("anonymous", "bench@")
    ftp.prot_p()
    return ftp


def small_file_session(port, index, sessions, ready, start, stop, count, failures):
    """One client downloading small files over protected data connections
    from |start| until |stop|; |count| goes up with every download."""
    try:
        with protected_login(port) as ftp:
            ftp.voidcmd("TYPE I")
            ready.release()
            start.wait()
            i = index
            while not stop.is_set():
                ftp.retrbinary(f"RETR small/f{i % SMALL_FILES}.bin", lambda block: None)
                i += sessions
                with count.get_lock():
                    count.value += 1
    except (OSError, ftplib.Error) as error:
        failures.put(repr(error))
        ready.release()


def protected_small_files(port, seconds, sessions=8):
    """Downloads per second, and the sessions that failed. Each session is
    a process of its own, logged in before the clock starts, so that the
    figure is the server's and not this script's (threads of one Python
    process take turns)."""
    ready = multiprocessing.Semaphore(0)
    start = multiprocessing.Event()
    stop = multiprocessing.Event()
    count = multiprocessing.Value("q", 0)
    failures = multiprocessing.Queue()
    processes = [multiprocessing.Process(target=small_file_session,
                                         args=(port, i, sessions, ready, start, stop, count, failures))
                 for i in range(sessions)]
    for process in processes:
        process.start()
    for _ in processes:
        ready.acquire(timeout=60)
    start.set()
    began = time.monotonic()
    time.sleep(seconds)
    done, ended = count.value, time.monotonic()
    stop.set()
    for process in processes:
        process.join(60)
    errors = []
    while not failures.empty():
        errors.append(failures.get())
    return done / (ended - began), errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-groups", action="store_true",
                        help="leave both servers in the machine's default scheduling groups")
    parser.add_argument("--seconds", type=float, default=5)
    options = parser.parse_args()
    os.environ.setdefault("ZORADSVC", str(ROOT / options.build / "engine" / "zoradsvc"))

    with tempfile.TemporaryDirectory(prefix="zora-tls-bench-") as scratch:
        scratch = Path(scratch)
        cert_pem = make_cert_pem(scratch / "certificate")
        port = zora_engine.free_port()
        home = zora_engine.make_home(scratch / "home", port, server_conf={"type": "explicit_ssl"})
        install_cert_pem(cert_pem, home)
        tree = home / "ftp"
        make_tree(tree, options.big_mib)
        engine = zora_engine.Engine(home, port=port, own_session=True).start()
        vsftpd_port = zora_engine.free_port()
        crt, key = split_cert_pem(cert_pem, scratch)
        vsftpd = start_vsftpd_tls(tree, vsftpd_port, scratch, crt, key)
        groups = ServiceGroups(not options.no_groups)
        servers = [("zoradsvc", port), ("vsftpd", vsftpd_port)]
        figures = {name: {"clear": [], "tls": [], "small": []} for name, _ in servers}
        try:
            groups.place_servers(engine.process.pid, vsftpd.pid)
            for round_number in range(options.rounds):
                for name, server_port in servers[::-1] if round_number % 2 else servers:
                    clear = curl_download(server_port, False)
                    protected = curl_download(server_port, True)
                    small, failures = protected_small_files(server_port, options.seconds)
                    for key, value in (("clear", clear), ("tls", protected), ("small", small)):
                        figures[name][key].append(value)
                    print(f"  {name}: one stream clear {clear / MIB:.0f} MiB/s, TLS {protected / MIB:.0f} MiB/s; "
                          f"protected 4 KiB downloads {small:.0f}/s ({load_text()})"
                          + (f" ({len(failures)} sessions failed: {failures[0]})" if failures else ""), flush=True)
            for key, label, target in (("tls", "one protected stream", "at least 1.5"),
                                       ("small", "protected 4 KiB downloads per second", "at least 1.0"),
                                       ("clear", "one clear stream", "none")):
                ratios = [ours / theirs for ours, theirs in zip(figures["zoradsvc"][key], figures["vsftpd"][key])]
                print(f"{label}, zoradsvc to vsftpd: median {statistics.median(ratios):.2f}x "
                      f"(rounds {', '.join(f'{r:.2f}' for r in ratios)}; target {target})")
            print(load_text())
        finally:
            vsftpd.terminate()
            vsftpd.wait(10)
            engine.stop()
            groups.remove()


if __name__ == "__main__":
    main()
