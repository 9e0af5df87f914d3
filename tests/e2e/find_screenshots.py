#!/usr/bin/env python3
"""Screenshots of the configuration tree's find, on a display as a user sees it.

    python3 tests/e2e/find_screenshots.py OUTDIR [--build build] [--users 600] [--groups 30]

For each screen size (1024x768 and 1920x1080) it starts Xvfb with openbox,
starts zoraserver on an engine holding --users users and --groups groups
(bench/accounts_scale_program.py makes them), and saves in OUTDIR, named
after the size:
  opened-WxH.png   the window as soon as it is on the screen (the tree may
                   still be read: the status bar says so)
  find-WxH.png     Ctrl+F, then "user0002" typed as a user types it
  found-WxH.png    Enter: the first account found chosen in the tree
  whole-WxH.png    Ctrl+F and Esc: the whole tree again, the account in view
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "bench"))

import zora_engine  # noqa: E402
from accounts_scale_program import make_site  # noqa: E402
from newcomer_screenshots import SETTINGS, SIZES, Display, wait_for  # noqa: E402


def window_of(display, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=display.env(),
                           capture_output=True, text=True)
    return found.stdout.split()[0] if found.stdout.split() else None


def keys(display, window, *args):
    subprocess.run(["xdotool", *args[:1], "--window", window, *args[1:]], env=display.env(), check=True)
    time.sleep(1.0)  # taken and painted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--build", default="build")
    parser.add_argument("--users", type=int, default=600)
    parser.add_argument("--groups", type=int, default=30)
    options = parser.parse_args()
    build = (HERE.parents[1] / options.build).resolve()
    os.environ.setdefault("ZORADSVC", str(build / "engine" / "zoradsvc"))
    os.environ.setdefault("ZORA_ADMIN_DRIVER", str(build / "tests" / "e2e" / "zora_admin_driver"))
    out = Path(options.outdir).resolve()
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zora-find-") as folder:
        os.chmod(folder, 0o755)
        port = zora_engine.free_port()
        home = make_site(folder, port, options.users, options.groups)
        engine = zora_engine.Engine(home, port).start()
        try:
            for width, height in SIZES:
                size = f"{width}x{height}"
                display = Display(width, height)
                admin = Path(folder) / f"admin-{size}"
                admin.mkdir()
                (admin / "tovakadmin.xml").write_text(SETTINGS)
                program = subprocess.Popen([str(build / "admin" / "zoraserver"), "--home", str(admin)],
                                           env=display.env(ZORAD_AUTOMATION_SOCKET=engine.automation_socket),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    assert wait_for(lambda: window_of(display, program.pid)), "no window"
                    display.grab(out / f"opened-{size}.png")
                    window = window_of(display, program.pid)
                    time.sleep(3.0)  # the tree read
                    keys(display, window, "key", "ctrl+f")
                    keys(display, window, "type", "--delay", "120", "user0002")
                    display.grab(out / f"find-{size}.png")
                    keys(display, window, "key", "Return")
                    display.grab(out / f"found-{size}.png")
                    keys(display, window, "key", "ctrl+f")
                    keys(display, window, "key", "Escape")
                    display.grab(out / f"whole-{size}.png")
                finally:
                    program.terminate()
                    program.wait(30)
                    display.close()
        finally:
            engine.stop()
    print(f"screenshots in {out}")


if __name__ == "__main__":
    main()
