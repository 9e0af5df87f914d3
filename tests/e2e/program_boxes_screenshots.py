#!/usr/bin/env python3
"""Screenshots of what the administration program says of the changes a
user makes, on a display as a user sees it.

    python3 tests/e2e/program_boxes_screenshots.py OUTDIR [--build build]

For each screen size (1024x768 and 1920x1080) it starts Xvfb with openbox
and saves in OUTDIR, named after the size:
  restart-WxH.png      the box after a new port and a new activity log were
                       saved from the server dialog while the server runs
  escape-WxH.png       the question of Escape in the event editor, a line
                       changed
  refused-WxH.png      the word of a rename in the tree that the engine
                       refused (the name was taken by another administrator)
  silent-WxH.png       the window a few seconds after OK was pressed on a
                       sheet with the engine frozen
"""

import os
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import zora_engine  # noqa: E402
from newcomer_screenshots import SETTINGS, SIZES, Display, screenshot_run, shoot_driven, shoot_while, wait_for  # noqa: E402
from zora_automation import attached  # noqa: E402


def shoot_steps(display, command, env, steps, path, settle=1.5):
    """As shoot_driven, each step's line written, or its callable called,
    before the driver is waited for; the screen grabbed |settle| seconds
    after the last."""
    import subprocess
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                               text=True)
    try:
        for step, said in steps:
            if callable(step):
                step = step()
            if step:
                process.stdin.write(step + "\n")
                process.stdin.flush()
            assert wait_for(lambda: said in Path(out.name).read_text()), Path(out.name).read_text()
        time.sleep(settle)
        display.grab(path)
    finally:
        process.kill()
        process.wait(30)
        os.unlink(out.name)


def admin_home(folder, name):
    home = folder / name
    home.mkdir()
    (home / "tovakadmin.xml").write_text(SETTINGS)
    return home


def main():
    _build, out = screenshot_run()
    driver = os.environ["ZORA_ADMIN_DRIVER"]
    folder = Path(tempfile.mkdtemp(prefix="zora-boxes-"))
    port = zora_engine.free_port()
    (folder / "ftp").mkdir()
    users = [zora_engine.user_xml("bob", folder / "ftp", "{clear}bob-pw")]
    engine = zora_engine.Engine(zora_engine.make_home(folder / "engine", port, users=users), port).start()
    try:
        for width, height in SIZES:
            size = f"{width}x{height}"
            display = Display(width, height)
            try:
                env = display.env(ZORA_REAL_BOXES="1")
                shoot_while(display, [driver, "server-paths", str(admin_home(folder, f"restart-{size}")),
                                      engine.automation_socket, "menu-settings", str(zora_engine.free_port()),
                                      "other.log"],
                            env, "box: The server's address", out / f"restart-{size}.png")
                shoot_while(display, [driver, "escape-question", str(admin_home(folder, f"escape-{size}"))],
                            display.env(), "asking", out / f"escape-{size}.png")
                taken = f"robert{width}"

                def take_the_name():
                    # Another administrator, once the window has read the tree.
                    other = attached(engine.automation_socket)
                    assert other.call("AddUser", taken, "", zora_engine.user_xml(taken, folder / "ftp")).result
                    other.close()
                    return f"rename-user bob {taken}"
                shoot_steps(display, [driver, "engine-link", str(admin_home(folder, f"refused-{size}")),
                                      engine.automation_socket], display.env(ZORA_REAL_BOXES="1"),
                            [("", "ready"), (take_the_name, "box: ")], out / f"refused-{size}.png")
                def freeze():
                    # Frozen before OK: the status bar says so within a second.
                    engine.signal(signal.SIGSTOP)
                    return "sheet-ok 9"
                shoot_steps(display, [driver, "engine-link", str(admin_home(folder, f"silent-{size}")),
                                      engine.automation_socket], display.env(),
                            [("", "ready"), ("open-user bob", "sheet: open"), (freeze, "pressed")],
                            out / f"silent-{size}.png", settle=3.0)
                engine.signal(signal.SIGCONT)
                time.sleep(1)
            finally:
                engine.signal(signal.SIGCONT)
                display.close()
    finally:
        engine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
