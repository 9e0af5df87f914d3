#!/usr/bin/env python3
"""Which FTPS clients resume the control connection's TLS session on their
data connections: what a server may require of them.

    python3 bench/tls_resumption.py [--build build] [--only NAME ...]

The engine runs with a small library put before OpenSSL (LD_PRELOAD, built
here with cc) that writes down, for every TLS handshake the engine
completes, whether it resumed a session; the control connections are
counted from server.log (their handshakes are full ones), the rest are the
data connections. A client resumes on every data connection when it made
no more full handshakes than control connections. Then each client runs
again against an engine with <ssl_reuse>1</ssl_reuse>, which serves only
data connections that resume a session of their own control connection:
"served", or how many transfers were refused. Each client logs in over TLS
(explicit FTPS after AUTH SSL; implicit where the client has no way to send
AUTH SSL), lists a folder and downloads two files with PROT P; a client
that resumes shows one full handshake (the control connection's) and every
data connection's resumed.

  curl     curl --ssl-reqd, explicit; a listing and two files in one run
  lftp     set ftp:ssl-auth SSL, ssl-force, ssl-protect-data; ls and two gets
  ftplib   Python's ftplib.FTP_TLS after AUTH SSL (as the README shows), prot_p
  rclone   --ftp-tls (implicit: its explicit mode sends AUTH TLS only); lsf and copy
           with 4 transfers and 8 checkers, its defaults

Clients missing from the machine are skipped. FileZilla is not driven here
(its FTPS needs a trusted certificate and a site made by hand).
"""

import argparse
import ftplib
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from tls_cert import install_cert_pem, make_cert_pem  # noqa: E402

SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <openssl/ssl.h>
/* Each SSL the engine makes gets an info callback that writes, once per
   handshake done, whether it resumed a session. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static const SSL *told[4096];
static void tell(const SSL *s, int where, int ret) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  pthread_mutex_lock(&lock);
  size_t slot = ((size_t)s >> 4) % 4096;
  if (told[slot] != s) {
    told[slot] = s;
    FILE *log = fopen(getenv("ZORA_TLS_HANDSHAKES"), "a");
    if (log) { fprintf(log, "%d\n", SSL_session_reused(s)); fclose(log); }
  }
  pthread_mutex_unlock(&lock);
}
SSL *SSL_new(SSL_CTX *ctx) {
  static SSL *(*real)(SSL_CTX *) = 0;
  if (!real) real = (SSL *(*)(SSL_CTX *))dlsym(RTLD_NEXT, "SSL_new");
  SSL *s = real(ctx);
  if (s) {
    pthread_mutex_lock(&lock);
    size_t slot = ((size_t)s >> 4) % 4096;
    if (told[slot] == s) told[slot] = 0;
    pthread_mutex_unlock(&lock);
    SSL_set_info_callback(s, tell);
  }
  return s;
}
"""
TIMEOUT = 120


def build_shim(folder):
    source, library = folder / "handshakes.c", folder / "handshakes.so"
    source.write_text(SHIM)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source), "-ldl", "-lssl", "-lpthread"], check=True,
                   timeout=TIMEOUT)
    return library


def run(command, env=None):
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}: {(done.stdout + done.stderr)[-1500:]}")


def curl(port, work):
    url = f"ftp://bench:pw@127.0.0.1:{port}"
    run(["curl", "-s", "--ssl-reqd", "--insecure", f"{url}/tree/", "-o", "/dev/null",
         f"{url}/tree/a.txt", "-o", "/dev/null", f"{url}/tree/b.txt", "-o", "/dev/null"])


def lftp(port, work):
    work.mkdir(parents=True, exist_ok=True)
    run(["lftp", "-c", "set ftp:ssl-auth SSL; set ftp:ssl-force yes; set ftp:ssl-protect-data yes; "
         "set ssl:verify-certificate no; "
         f"open -u bench,pw -p {port} 127.0.0.1; ls tree; get -O {work} tree/a.txt; get -O {work} tree/b.txt"])


def ftplib_client(port, work):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    ftp = ftplib.FTP_TLS(context=context)
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.voidcmd("AUTH SSL")
    ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname="127.0.0.1")
    ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
    ftp.login("bench", "pw")
    ftp.prot_p()
    ftp.nlst("tree")
    for name in ("a.txt", "b.txt"):
        ftp.retrbinary(f"RETR tree/{name}", lambda data: None)
    ftp.quit()


def rclone(port, work):
    env = dict(os.environ, RCLONE_CONFIG=str(work / "rclone.conf"), RCLONE_CONFIG_ZORA_TYPE="ftp",
               RCLONE_CONFIG_ZORA_HOST="127.0.0.1", RCLONE_CONFIG_ZORA_PORT=str(port + 1),
               RCLONE_CONFIG_ZORA_USER="bench", RCLONE_CONFIG_ZORA_TLS="true",
               RCLONE_CONFIG_ZORA_NO_CHECK_CERTIFICATE="true",
               RCLONE_CONFIG_ZORA_PASS=subprocess.run(["rclone", "obscure", "pw"], capture_output=True, text=True,
                                                      check=True, timeout=TIMEOUT).stdout.strip())
    run(["rclone", "lsf", "zora:tree", "--retries", "1", "--low-level-retries", "1"], env)
    run(["rclone", "copy", "zora:tree", str(work / "rclone"), "--retries", "1", "--low-level-retries", "1"], env)


CLIENTS = {"curl": ("curl", curl), "lftp": ("lftp", lftp), "ftplib": (None, ftplib_client),
           "rclone": ("rclone", rclone)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--only", nargs="*", choices=sorted(CLIENTS))
    options = parser.parse_args()
    os.environ["ZORADSVC"] = str(Path(options.build) / "engine" / "zoradsvc")
    print(f"{'client':8} {'controls':>8} {'full':>5} {'resumed':>8}  resumed  with <ssl_reuse>1</ssl_reuse>")
    with tempfile.TemporaryDirectory(prefix="zora-resume-") as folder:
        folder = Path(folder)
        shim = build_shim(folder)
        cert = make_cert_pem(folder / "certificate")
        bench = folder / "bench"
        (bench / "tree").mkdir(parents=True)
        for name in ("a.txt", "b.txt"):
            (bench / "tree" / name).write_bytes(os.urandom(100000))
        os.chmod(folder, 0o755)
        account = zora_engine.user_xml("bench", bench, "{clear}pw", rights="RLI")
        for name in options.only or list(CLIENTS):
            program, client = CLIENTS[name]
            if program and shutil.which(program) is None:
                print(f"{name:8} skipped: {program} missing")
                continue
            served = {}
            for reuse in ("0", "1"):
                port = zora_engine.free_port()
                implicit = name == "rclone"
                if implicit:
                    port = zora_engine.free_port() - 1  # the client is told port + 1
                home = zora_engine.make_home(folder / f"home-{name}-{reuse}", port + (1 if implicit else 0),
                                             users=[account],
                                             server_conf={"type": "implicit_ssl" if implicit else "explicit_ssl",
                                                          "ssl_reuse": reuse})
                install_cert_pem(cert, home)
                handshakes = folder / f"handshakes-{name}-{reuse}"
                engine = zora_engine.Engine(home, port=port + (1 if implicit else 0),
                                            env={"LD_PRELOAD": str(shim), "ZORA_TLS_HANDSHAKES": str(handshakes)})
                engine.start()
                try:
                    client(port, folder / f"work-{name}-{reuse}")
                    time.sleep(0.5)
                    # A client may go on after a transfer it lost (curl does).
                    lost = (home / "server.log").read_text(errors="replace").count("> 426 ")
                    served[reuse] = "served" if lost == 0 else f"{lost} refused"
                except (RuntimeError, OSError, ftplib.Error, subprocess.SubprocessError) as error:
                    served[reuse] = "refused"
                    if reuse == "0":
                        print(f"{name:8} failed: {error}")
                finally:
                    engine.stop()
                if reuse == "0":
                    reused = [line == "1" for line in handshakes.read_text().split()] if handshakes.exists() else []
                    # Less the harness's probe of the port. A client's first
                    # control connection makes a full handshake; one that
                    # resumes makes no other (rclone's later control
                    # connections resume too).
                    controls = (home / "server.log").read_text(errors="replace").count("> new client connected") - 1
                    full = len(reused) - sum(reused)
            if served.get("0") != "served":
                continue
            print(f"{name:8} {controls:>8} {full:>5} {sum(reused):>8}  {'yes' if full <= controls else 'no':<8} "
                  f"{served['1']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
