#!/usr/bin/env python3
"""Downloads one folder of an FTP server with FileZilla's default settings,
the way a user does: FileZilla under a virtual display (Xvfb, 1024x768, with
openbox), connected as anonymous, the folder right-clicked in the remote
list and "Download" chosen. Ends once --files files have arrived in
--target, with FileZilla closed. Used by bench/client_connections.py.

    python3 bench/filezilla_download.py --port N --folder tree --files 1000 --target DIR [--transfers N]

--transfers raises FileZilla's "Maximum simultaneous transfers" (default 2,
at most 10) in its settings before it starts, as a user does in its
Preferences.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from xvfb import start_xvfb  # noqa: E402

# Where the first entry after ".." of the remote file list lies, and the
# first item of its context menu, in FileZilla's first layout at 1024x768.
FIRST_REMOTE_ENTRY = (548, 350)
FIRST_MENU_ITEM_OFFSET = (50, 13)
STEP_TIMEOUT = 60


def xdotool(*args, env):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30).stdout


def wait_for(condition, what, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    raise RuntimeError(f"FileZilla: {what} did not happen within {timeout} s")


def window_named(name, env):
    found = xdotool("search", "--onlyvisible", "--name", name, env=env).split()
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True, help="the only folder of the FTP root")
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--transfers", type=int, choices=range(1, 11))
    options = parser.parse_args()

    target = Path(options.target)
    processes = []
    with tempfile.TemporaryDirectory(prefix="zora-filezilla-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config")
        env.pop("WAYLAND_DISPLAY", None)
        if options.transfers:
            settings = Path(home) / ".config" / "filezilla"
            settings.mkdir(parents=True)
            (settings / "filezilla.xml").write_text(
                '<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3>\n<Settings>\n'
                f'<Setting name="Number of Transfers">{options.transfers}</Setting>\n'
                '</Settings>\n</FileZilla3>\n')
        try:
            server, env["DISPLAY"] = start_xvfb()
            processes.append(server)
            processes.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            processes.append(subprocess.Popen(
                ["filezilla", f"ftp://anonymous:guest@127.0.0.1:{options.port}/", f"--local={target}"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            # First start: the welcome box, then the warning that the
            # server offers no TLS; both are answered with their defaults.
            for box in ("Welcome to FileZilla", "Insecure FTP connection"):
                window = wait_for(lambda box=box: window_named(box, env), f"the box {box!r}")
                xdotool("windowactivate", "--sync", window, "key", "Return", env=env)
            time.sleep(2)  # the listing of the root arrives
            x, y = FIRST_REMOTE_ENTRY
            xdotool("mousemove", str(x), str(y), "click", "1", env=env)
            time.sleep(0.5)
            xdotool("click", "3", env=env)
            time.sleep(1)
            xdotool("mousemove", str(x + FIRST_MENU_ITEM_OFFSET[0]), str(y + FIRST_MENU_ITEM_OFFSET[1]), "click", "1",
                    env=env)
            wait_for(lambda: sum(1 for path in target.rglob("*") if path.is_file()) >= options.files,
                     f"the download of {options.files} files", timeout=options.timeout)
            time.sleep(1)  # the last transfer's reply is read before FileZilla closes
        finally:
            for process in reversed(processes):
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
