#!/usr/bin/env python3
"""Screenshots of what the administration program says when it cannot do
what was asked, on a display as a user sees it.

    python3 tests/e2e/start_boxes_screenshots.py OUTDIR [--build build]

It starts Xvfb at 1024x768 with openbox and saves in OUTDIR:
  ended-at-start.png     zoraserver whose registered engine ends at its start
                         (/bin/false)
  cannot-run.png         zoraserver whose registered engine program is missing
  malformed.png          zoraserver with a registration that does not parse
  start-command.png      zoraserver whose local engine is not there: the box
                         names the command that starts it, over long paths
  font-size.png          zoraserver with a lang.xml whose font size is 72
  certificate-made.png   the box after a certificate was made
  engine-gone-sheet.png  a user's sheet asked for while the engine is gone
  f1-no-browser.png      F1 where no browser can be started
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import zora_engine  # noqa: E402
from newcomer_screenshots import SETTINGS, Display, screenshot_run, shoot_while, wait_for  # noqa: E402


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=display.env(), capture_output=True, text=True, timeout=30)


def shoot_after_keys(display, command, env, title, keys, said, path, done=None):
    """Runs |command| until a window named |title| shows, sends it |keys|,
    waits for |said| in its output and for |done| to hold, then grabs the
    screen."""
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        assert wait_for(lambda: xdotool(display, "search", "--onlyvisible", "--name", title).returncode == 0,
                        60), Path(out.name).read_text()
        time.sleep(1.5)
        window = xdotool(display, "search", "--onlyvisible", "--name", title).stdout.split()[0]
        xdotool(display, "windowactivate", "--sync", window)
        for key in keys:
            if isinstance(key, tuple):
                # A click at (right, bottom) pixels from the window's lower
                # right corner as xdotool gives it (its Y counts the title
                # bar twice under openbox).
                geometry = xdotool(display, "getwindowgeometry", "--shell", window).stdout
                values = dict(line.split("=") for line in geometry.split())
                x = int(values["X"]) + int(values["WIDTH"]) - key[0]
                y = int(values["Y"]) + int(values["HEIGHT"]) - key[1]
                xdotool(display, "mousemove", "--sync", str(x), str(y), "click", "1")
            else:
                # To the focused window: events sent to a window are ignored.
                xdotool(display, "key", key)
            time.sleep(1.0)
        if said:
            assert wait_for(lambda: said in Path(out.name).read_text(), 60), Path(out.name).read_text()
        if done:
            assert wait_for(done, 120), Path(out.name).read_text()
        time.sleep(2.5)  # mapped, placed and painted
        display.grab(path)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(30)
        os.unlink(out.name)


def main():
    build, out = screenshot_run()
    zoraserver = build / "admin" / "zoraserver"
    folder = Path(tempfile.mkdtemp(prefix="zora-boxes-"))
    port = zora_engine.free_port()
    bob = folder / "ftp" / "bob"
    bob.mkdir(parents=True)
    engine = zora_engine.Engine(zora_engine.make_home(folder / "engine", port,
                                                      users=[zora_engine.user_xml("bob", bob, "{clear}bobpw")]),
                                port).start()
    display = Display(1024, 768)
    try:
        def admin(name):
            home = folder / f"admin-{name}"
            home.mkdir()
            (home / "tovakadmin.xml").write_text(SETTINGS)
            return home

        def registration(name, text):
            path = folder / f"{name}.json"
            path.write_text(text)
            return path

        deep = folder / "src" / "ostrel-ftp" / "build"
        deep.mkdir(parents=True)
        cases = [
            ("ended-at-start", json.dumps({"Program": "/bin/false", "Home": str(folder / "false-home"),
                                           "Socket": str(folder / "false-home" / "zorad.sock")}),
             "ended at its start"),
            ("cannot-run", json.dumps({"Program": str(folder / "missing" / "zoradsvc"), "Home": str(folder / "missing"),
                                       "Socket": str(folder / "missing" / "zorad.sock")}), "cannot be run"),
            ("malformed", '{"Program": "/usr/sbin/zoradsvc",\n "Home": /var/lib/zoradsvc}\n', "is malformed"),
            ("start-command", json.dumps({"Program": str(deep / "zoradsvc"), "Home": str(deep / "var"),
                                          "Socket": str(deep / "var" / "zorad.sock")}), "could not be"),
        ]
        (folder / "false-home").mkdir()
        for name, text, said in cases:
            env = display.env(ZORAD_REGISTRATION=str(registration(name, text)), XDG_RUNTIME_DIR=str(admin(name)))
            shoot_while(display, [str(zoraserver), "--home", str(folder / f"admin-{name}")], env, said,
                        out / f"{name}.png")

        # A lang.xml whose font size no window can show.
        program = folder / "program"
        program.mkdir()
        shutil.copy2(zoraserver, program / "zoraserver")
        shipped = (Path(os.environ["ZORA_SOURCE_DIR"]) / "lang" / "lang.xml").read_text()
        (program / "lang.xml").write_text(re.sub(r"<fontsize>\d+</fontsize>", "<fontsize>72</fontsize>", shipped))
        env = display.env(ZORAD_AUTOMATION_SOCKET=engine.automation_socket, XDG_RUNTIME_DIR=str(admin("font")))
        shoot_while(display, [str(program / "zoraserver"), "--home", str(folder / "admin-font")], env,
                    "font size", out / "font-size.png")

        # The box after a certificate was made: Enter presses the dialog's
        # default button.
        certless = folder / "certless"
        certless.mkdir()
        shoot_after_keys(display, [os.environ["ZORA_ADMIN_DRIVER"], "cert-dialog", str(certless)],
                         display.env(ZORA_SOURCE_DIR=os.environ["ZORA_SOURCE_DIR"]), "SSL certificate",
                         [(151, 43)], "", out / "certificate-made.png",
                         done=lambda: (certless / "cert.pem").exists())
        assert (certless / "cert.pem").exists()

        # F1 where xdg-open finds no browser: the program's own window.
        bin_folder = folder / "bin"
        bin_folder.mkdir()
        (bin_folder / "xdg-open").write_text("#!/bin/sh\necho \"xdg-open: no method available\" >&2\nexit 3\n")
        (bin_folder / "xdg-open").chmod(0o755)
        env = display.env(ZORAD_AUTOMATION_SOCKET=engine.automation_socket, XDG_RUNTIME_DIR=str(admin("help")),
                          PATH=f"{bin_folder}:/usr/bin:/bin")
        shoot_after_keys(display, [str(zoraserver), "--home", str(folder / "admin-help")], env,
                         "Ostrel FTP Server", ["F1"], "", out / "f1-no-browser.png")

        # A user's sheet asked for while the engine is gone.
        driven = admin("gone")
        driver = subprocess.Popen([os.environ["ZORA_ADMIN_DRIVER"], "engine-link", str(driven),
                                   engine.automation_socket], env={**display.env(), "ZORA_REAL_BOXES": "1"},
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            while driver.stdout.readline().strip() != "ready":
                assert driver.poll() is None
            engine.process.kill()
            engine.process.wait()
            driver.stdin.write("wait-link gone\nedit-user bob\n")
            driver.stdin.flush()
            seen = ""
            while "box: " not in seen:
                seen += driver.stdout.readline()
            time.sleep(2.5)
            display.grab(out / "engine-gone-sheet.png")
        finally:
            driver.kill()
            driver.wait(30)
    finally:
        display.close()
        if engine.process.poll() is None:
            engine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
