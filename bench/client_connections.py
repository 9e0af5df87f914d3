#!/usr/bin/env python3
"""How many control connections a minute the ordinary use of common FTP
clients opens, and how much activity log it makes: the figures the
anti-hammer brake of the first zorad.xml and the activity log's bounds are
chosen above.

    python3 bench/client_connections.py [--build build] [--files 1000] [--only NAME ...]

A fresh engine for each client (brake off, every <file_log> switch on as
in the first zorad.xml) serves a tree of --files small files in 10 folders to the
anonymous account, and a writable account "bench" (password "pw", dot
files shown). Each client below runs alone, one after another; for each
the script reads server.log and prints the connections it opened, the
most that fell within one minute, and the most bytes of log written within
one minute:

  rclone-copy, rclone-sync, rclone-check   --transfers 8 --checkers 16
  rclone-lsd                               one copy, then lsd five times
  rclone-minute                            copy, sync and check, then lsd five times
  lftp-mirror                              mirror --parallel=4
  wget-mirror                              wget -m
  gio-copy                                 a folder copied through gvfs, as the desktop's file manager does
  filezilla                                FileZilla's defaults, the folder downloaded (under Xvfb with openbox)
  readme-clients                           lftp, curl, wget, ftplib, tnftp and ncftp one after another,
                                           each listing and then fetching a file (tests/e2e/readme_clients.py)

Witnesses missing from the machine are skipped (apt-get install rclone
lftp wget tnftp ncftp filezilla xdotool openbox xvfb gvfs-backends
python3-gi dbus-x11).
"""

import argparse
import ftplib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402
from readme_clients import try_readme_clients  # noqa: E402

STAMPED = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.*)$")
CLIENT_TIMEOUT = 900
# GObject's bindings come with Debian's Python, not with one a user put first.
SYSTEM_PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else "python3"


def stamp_seconds(stamp):
    return datetime.strptime(stamp.decode(), "%Y-%m-%d %H:%M:%S").timestamp()


def log_since(log, offset):
    """(seconds, line bytes, is a new connection) of each line past |offset|."""
    with open(log, "rb") as text:
        text.seek(offset)
        data = text.read()
    lines = []
    for line in data.split(b"\r\n"):
        match = STAMPED.match(line)
        if match:
            lines.append((stamp_seconds(match.group(1)), len(line) + 2, line.endswith(b"> new client connected ")))
    return lines


def most_within_a_minute(points):
    """The largest sum of (seconds, weight) points whose stamps lie within
    60 s of each other (stamps have whole seconds)."""
    best, total, first = 0, 0, 0
    for last in range(len(points)):
        total += points[last][1]
        while points[last][0] - points[first][0] >= 60:
            total -= points[first][1]
            first += 1
        best = max(best, total)
    return best


def make_tree(root, files):
    for index in range(files):
        folder = root / f"d{index % 10:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"file{index:04d}.txt").write_bytes(os.urandom(512 + index % 3584))


def have(*programs):
    return all(shutil.which(program) for program in programs)


def run(command, env=None, cwd=None, timeout=CLIENT_TIMEOUT):
    done = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}: {done.stdout.decode(errors='replace')[-2000:]}")
    return done.stdout.decode(errors="replace")


class Clients:
    def __init__(self, port, work, tree):
        self.port = port
        self.work = Path(work)
        self.tree = tree
        self.url = f"ftp://anonymous:guest@127.0.0.1:{port}"

    def fresh(self, name):
        folder = self.work / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return folder

    def rclone_env(self):
        env = dict(os.environ)
        obscured = run(["rclone", "obscure", "pw"]).strip()
        env.update(RCLONE_CONFIG_ZORA_TYPE="ftp", RCLONE_CONFIG_ZORA_HOST="127.0.0.1",
                   RCLONE_CONFIG_ZORA_PORT=str(self.port), RCLONE_CONFIG_ZORA_USER="bench",
                   RCLONE_CONFIG_ZORA_PASS=obscured, RCLONE_CONFIG=str(self.work / "rclone.conf"))
        return env

    RCLONE_LOAD = ["--transfers", "8", "--checkers", "16"]

    def rclone_copy(self):
        run(["rclone", "copy", "zora:tree", str(self.fresh("rclone-copy")), *self.RCLONE_LOAD], self.rclone_env())

    def rclone_sync(self):
        run(["rclone", "sync", str(self.tree), "zora:upload", *self.RCLONE_LOAD], self.rclone_env())

    def rclone_check(self):
        run(["rclone", "check", str(self.tree), "zora:tree", *self.RCLONE_LOAD], self.rclone_env())

    def rclone_lsd(self):
        env = self.rclone_env()
        run(["rclone", "copy", "zora:tree", str(self.fresh("rclone-lsd")), "--transfers", "4"], env)
        for _ in range(5):
            run(["rclone", "lsd", "zora:tree"], env)

    def rclone_minute(self):
        # A user's busy minute: the three together, then lsd a few times.
        self.rclone_copy()
        self.rclone_sync()
        self.rclone_check()
        for _ in range(5):
            run(["rclone", "lsd", "zora:tree"], self.rclone_env())

    def lftp_mirror(self):
        run(["lftp", "-c", f"open -u anonymous,guest -p {self.port} 127.0.0.1; "
             f"mirror --parallel=4 tree {self.fresh('lftp')}"])

    def wget_mirror(self):
        run(["wget", "-q", "-m", "-P", str(self.fresh("wget")), f"{self.url}/tree/"])

    def gio_copy(self):
        # A folder copied as the desktop's file manager copies it: every
        # file through the one gvfs mount, one g_file_copy each.
        target = self.fresh("gio")
        script = (
            "import sys\n"
            "from gi.repository import Gio\n"
            "def copy(source, target):\n"
            "    target.make_directory(None)\n"
            "    for info in source.enumerate_children('standard::name,standard::type', 0, None):\n"
            "        child = source.get_child(info.get_name())\n"
            "        if info.get_file_type() == Gio.FileType.DIRECTORY:\n"
            "            copy(child, target.get_child(info.get_name()))\n"
            "        else:\n"
            "            child.copy(target.get_child(info.get_name()), Gio.FileCopyFlags.NONE, None, None, None)\n"
            "copy(Gio.File.new_for_uri(sys.argv[1]), Gio.File.new_for_path(sys.argv[2]))\n")
        uri = f"ftp://anonymous@127.0.0.1:{self.port}/"
        run(["dbus-run-session", "--", "sh", "-c",
             f"gio mount -a '{uri}' </dev/null && {SYSTEM_PYTHON} -c \"$0\" '{uri}tree' '{target}/tree'; "
             f"status=$?; gio mount -u '{uri}'; exit $status", script])

    def readme_clients(self):
        try_readme_clients(self.port, self.fresh("readme"), CLIENT_TIMEOUT)

    def filezilla(self):
        run([sys.executable, str(Path(__file__).with_name("filezilla_download.py")), "--port", str(self.port),
             "--folder", "tree", "--files", str(sum(1 for path in self.tree.rglob("*") if path.is_file())),
             "--target", str(self.fresh("filezilla"))], timeout=CLIENT_TIMEOUT)


SCENARIOS = {
    "rclone-copy": (("rclone",), Clients.rclone_copy),
    "rclone-sync": (("rclone",), Clients.rclone_sync),
    "rclone-check": (("rclone",), Clients.rclone_check),
    "rclone-lsd": (("rclone",), Clients.rclone_lsd),
    "rclone-minute": (("rclone",), Clients.rclone_minute),
    "lftp-mirror": (("lftp",), Clients.lftp_mirror),
    "wget-mirror": (("wget",), Clients.wget_mirror),
    "gio-copy": (("gio", "dbus-run-session"), Clients.gio_copy),
    "filezilla": (("filezilla", "xdotool", "openbox", "Xvfb"), Clients.filezilla),
    "readme-clients": (("lftp", "curl", "wget", "tnftp", "ncftpget"), Clients.readme_clients),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--engine", help="the zoradsvc program (default: the one of --build)")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--only", nargs="*", choices=sorted(SCENARIOS))
    options = parser.parse_args()
    os.environ["ZORADSVC"] = options.engine or str(Path(options.build) / "engine" / "zoradsvc")

    with tempfile.TemporaryDirectory(prefix="zora-clients-") as folder:
        folder = Path(folder)
        port = zora_engine.free_port()
        bench = folder / "bench"
        (bench / "upload").mkdir(parents=True)
        account = zora_engine.user_xml("bench", bench, "{clear}pw", rights="RWDALMVI",
                                       extra="").replace("<hidehiddenfile>1<", "<hidehiddenfile>0<")
        home = zora_engine.make_home(folder / "home", port, users=[account],
                                     files={"README.txt": "Something to look at.\n"})
        tree = home / "ftp" / "tree"
        make_tree(tree, options.files)
        shutil.copytree(tree, bench / "tree")
        os.chmod(folder, 0o755)
        clients = Clients(port, folder / "work", tree)
        log = home / "server.log"
        print(f"{'client':16} {'connections':>11} {'seconds':>8} {'most in 60 s':>12} {'log KiB':>8} "
              f"{'most log KiB in 60 s':>20}")
        failed = 0
        for name in options.only or SCENARIOS:
            programs, scenario = SCENARIOS[name]
            if not have(*programs):
                print(f"{name:16} skipped: {', '.join(p for p in programs if not have(p))} missing")
                continue
            # Each client meets a fresh engine, as a first user would: no
            # log budget spent by the one before.
            log.unlink(missing_ok=True)
            shutil.rmtree(bench / "upload")
            (bench / "upload").mkdir()
            engine = zora_engine.Engine(home, port=port).start()
            try:
                time.sleep(1)  # the lines of the harness's probe of the port come first
                offset = log.stat().st_size
                began = time.monotonic()
                scenario(clients)
                took = time.monotonic() - began
                time.sleep(1.5)  # the last disconnections reach the log
            except (RuntimeError, subprocess.SubprocessError, OSError, ftplib.Error) as error:
                print(f"{name:16} failed: {error}")
                failed += 1
                continue
            finally:
                engine.stop()
            lines = log_since(log, offset)
            connections = [(at, 1) for at, _, new in lines if new]
            print(f"{name:16} {len(connections):>11} {took:>8.1f} {most_within_a_minute(connections):>12} "
                  f"{sum(size for _, size, _ in lines) / 1024:>8.0f} "
                  f"{most_within_a_minute([(at, size) for at, size, _ in lines]) / 1024:>20.0f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
