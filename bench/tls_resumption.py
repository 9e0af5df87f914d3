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
what the client got (of three files, byte for byte), how many of its data
connections were refused (the lines ftpd.log has of them) and what the
client said (its exit status, or its error). Each client logs in over TLS
(explicit FTPS after AUTH SSL; implicit where the client has no way to send
AUTH SSL), lists a folder and downloads its three files with PROT P; a
client that resumes shows one full handshake (the control connection's)
and every data connection's resumed. The line below each shows the same
run with the setting off.

  curl       curl --ssl-reqd, explicit; the listing and the three files in one run
  lftp       set ftp:ssl-auth SSL, ssl-force, ssl-protect-data; ls and three gets
  ftplib     Python's ftplib.FTP_TLS after AUTH SSL (as the README shows), prot_p
  rclone     --ftp-tls (implicit: its explicit mode sends AUTH TLS only); lsf and copy
             with 4 transfers and 8 checkers, its defaults
  filezilla  ftpes:// (explicit; it sends AUTH SSL after AUTH TLS's 504), its
             defaults, the certificate trusted when asked, the folder downloaded
             from its context menu (under Xvfb with openbox, as
             tests/e2e/filezilla_session.py drives it)
  gio        gio mount ftps:// (gvfs), then gio copy of each file

Clients missing from the machine are skipped.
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
from filezilla_session import filezilla  # noqa: E402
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


FILES = ("a.bin", "b.bin", "c.bin")  # not .txt: FileZilla would take those in ASCII mode


class Outcome:
    """What a client did: its exit status (None for one driven in-process
    or through its window) and how many of FILES it has, byte for byte."""

    def __init__(self, status=None, error=""):
        self.status = status
        self.error = error


def run(command, env=None):
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)
    return Outcome(done.returncode, (done.stdout + done.stderr)[-1500:])


def curl(port, work):
    url = f"ftp://bench:pw@127.0.0.1:{port}"
    arguments = ["curl", "-s", "--ssl-reqd", "--insecure", f"{url}/tree/", "-o", "/dev/null"]
    for name in FILES:
        arguments += [f"{url}/tree/{name}", "-o", str(work / name)]
    return run(arguments)


def lftp(port, work):
    gets = "; ".join(f"get -O {work} tree/{name}" for name in FILES)
    return run(["lftp", "-c", "set ftp:ssl-auth SSL; set ftp:ssl-force yes; set ftp:ssl-protect-data yes; "
                "set ssl:verify-certificate no; set net:max-retries 1; "
                f"open -u bench,pw -p {port} 127.0.0.1; ls tree; {gets}"])


def ftplib_client(port, work):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    ftp = ftplib.FTP_TLS(context=context)
    try:
        ftp.connect("127.0.0.1", port, timeout=30)
        ftp.voidcmd("AUTH SSL")
        ftp.sock = ftp.context.wrap_socket(ftp.sock, server_hostname="127.0.0.1")
        ftp.file = ftp.sock.makefile("r", encoding=ftp.encoding)
        ftp.login("bench", "pw")
        ftp.prot_p()
        ftp.nlst("tree")
        for name in FILES:
            with open(work / name, "wb") as out:
                ftp.retrbinary(f"RETR tree/{name}", out.write)
        ftp.quit()
    except (ftplib.Error, OSError) as error:
        return Outcome(error=f"{type(error).__name__}: {error}")
    return Outcome()


def rclone(port, work):
    env = dict(os.environ, RCLONE_CONFIG=str(work / "rclone.conf"), RCLONE_CONFIG_ZORA_TYPE="ftp",
               RCLONE_CONFIG_ZORA_HOST="127.0.0.1", RCLONE_CONFIG_ZORA_PORT=str(port),
               RCLONE_CONFIG_ZORA_USER="bench", RCLONE_CONFIG_ZORA_TLS="true",
               RCLONE_CONFIG_ZORA_NO_CHECK_CERTIFICATE="true",
               RCLONE_CONFIG_ZORA_PASS=subprocess.run(["rclone", "obscure", "pw"], capture_output=True, text=True,
                                                      check=True, timeout=TIMEOUT).stdout.strip())
    listed = run(["rclone", "lsf", "zora:tree", "--retries", "1", "--low-level-retries", "1"], env)
    if listed.status != 0:
        return listed
    return run(["rclone", "copy", "zora:tree", str(work), "--retries", "1", "--low-level-retries", "1"], env)


def filezilla_client(port, work):
    # Its explicit FTPS (ftpes://): AUTH TLS, then AUTH SSL after the 504;
    # the certificate trusted when asked, the folder downloaded from its
    # context menu.
    with filezilla(f"ftpes://bench:pw@127.0.0.1:{port}/", f"--local={work}",
                   boxes=("Welcome to FileZilla", "Unknown certificate")) as session:
        time.sleep(3)  # the listing of the root arrives
        session.download_first_remote_entry()
        try:
            session.wait_for(lambda: len(list(work.rglob("*.bin"))) >= len(FILES), "the download", timeout=30)
        except RuntimeError as error:
            return Outcome(error=str(error))
        time.sleep(1)
    return Outcome()


def gio(port, work):
    # gvfs's FTPS (ftps://) is explicit FTPS by AUTH TLS.
    uri = f"ftps://bench@127.0.0.1:{port}/"
    script = (f"printf 'pw\\n' | gio mount '{uri}' || exit $?\n"
              + "".join(f"gio copy '{uri}tree/{name}' '{work}/{name}' || status=$?\n" for name in FILES)
              + f"gio mount -u '{uri}'\nexit ${{status:-0}}\n")
    return run(["dbus-run-session", "--", "sh", "-c", script])


def said(output):
    """The line of a client's output that tells why it failed."""
    lines = [line.strip() for line in output.splitlines()
             if line.strip() and "bus can't be made" not in line and "NOTICE" not in line]
    return lines[-1][:120] if lines else ""


# name: (program it needs, what it runs, whether it is given implicit FTPS)
CLIENTS = {"curl": ("curl", curl, False), "lftp": ("lftp", lftp, False), "ftplib": (None, ftplib_client, False),
           "rclone": ("rclone", rclone, True), "filezilla": ("filezilla", filezilla_client, False),
           "gio": ("gio", gio, False)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--only", nargs="*", choices=sorted(CLIENTS))
    options = parser.parse_args()
    os.environ["ZORADSVC"] = str(Path(options.build) / "engine" / "zoradsvc")
    print(f"{'client':9} {'controls':>8} {'full':>5} {'resumed':>8}  resumed  with <ssl_reuse>1</ssl_reuse>")
    with tempfile.TemporaryDirectory(prefix="zora-resume-") as folder:
        folder = Path(folder)
        shim = build_shim(folder)
        cert = make_cert_pem(folder / "certificate")
        bench = folder / "bench"
        (bench / "tree").mkdir(parents=True)
        for name in FILES:
            (bench / "tree" / name).write_bytes(os.urandom(100000))
        os.chmod(folder, 0o755)
        account = zora_engine.user_xml("bench", bench, "{clear}pw", rights="RLI")
        for name in options.only or list(CLIENTS):
            program, client, implicit = CLIENTS[name]
            if program and shutil.which(program) is None:
                print(f"{name:9} skipped: {program} missing")
                continue
            told = {}
            for reuse in ("0", "1"):
                port = zora_engine.free_port()
                home = zora_engine.make_home(folder / f"home-{name}-{reuse}", port, users=[account],
                                             server_conf={"type": "implicit_ssl" if implicit else "explicit_ssl",
                                                          "ssl_reuse": reuse})
                install_cert_pem(cert, home)
                handshakes = folder / f"handshakes-{name}-{reuse}"
                engine = zora_engine.Engine(home, port=port,
                                            env={"LD_PRELOAD": str(shim), "ZORA_TLS_HANDSHAKES": str(handshakes)})
                engine.start()
                work = folder / f"work-{name}-{reuse}"
                work.mkdir()
                try:
                    outcome = client(port, work)
                    time.sleep(0.5)
                finally:
                    engine.stop()
                refused = sum(1 for line in engine.error_log() if line.startswith("TLS data connection refused: "))
                got = sum(1 for file in FILES for path in work.rglob(file)
                          if path.read_bytes() == (bench / "tree" / file).read_bytes())
                failed = outcome.status != 0 if outcome.status is not None else bool(outcome.error)
                status = f"exit {outcome.status}" if outcome.status is not None else "error" if failed else "no error"
                told[reuse] = (f"{got}/{len(FILES)} files, {refused} data connections refused, {status}"
                               + (f" ({said(outcome.error)})" if failed and said(outcome.error) else ""))
                if reuse == "0":
                    reused = [line == "1" for line in handshakes.read_text().split()] if handshakes.exists() else []
                    # Less the harness's probe of the port. A client's first
                    # control connection makes a full handshake; one that
                    # resumes makes no other (rclone's later control
                    # connections resume too).
                    controls = (home / "server.log").read_text(errors="replace").count("> new client connected") - 1
                    full = len(reused) - sum(reused)
            # "-": no TLS handshake at all.
            resumes = "-" if not reused else "yes" if full <= controls else "no"
            print(f"{name:9} {controls:>8} {full:>5} {sum(reused):>8}  {resumes:<8} {told['1']}", flush=True)
            print(f"{'':9} {'':>8} {'':>5} {'':>8}  {'(off)':<8} {told['0']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
