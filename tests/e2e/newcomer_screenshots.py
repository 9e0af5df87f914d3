#!/usr/bin/env python3
"""Screenshots of what a newcomer is told, on a display as a user sees it.

    sudo python3 tests/e2e/newcomer_screenshots.py OUTDIR [--build build]

For each screen size (1024x768 and 1920x1080) it starts Xvfb with openbox
and saves in OUTDIR, named after the size:
  not-admin-WxH.png     zoraserver started by a user outside the
                        administrators' group while the engine runs
  unreachable-WxH.png   zoraserver with a service registration whose
                        engine does not run
  no-certificate-WxH.png  the certificate dialog on a home without one
  port-change-WxH.png   the main window after a new port was applied to
                        the running server
  link-refused-WxH.png  a user sheet saved with a home behind a symbolic
                        link the server will not follow
It runs as root (the first shot runs zoraserver as the user nobody, in a
group made for it and removed afterwards).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import zora_engine  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

SIZES = [(1024, 768), (1920, 1080)]
SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"


def wait_for(predicate, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


class Display:
    """Xvfb of one size with openbox managing its windows."""

    def __init__(self, width, height):
        self.server, self.name = start_xvfb(width, height)
        self.manager = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "WAYLAND_", "ZORAD_"))}
        env.update(DISPLAY=self.name, QT_QPA_PLATFORM="xcb", **extra)
        return env

    def grab(self, path):
        subprocess.run([os.environ["ZORA_ADMIN_DRIVER"], "grab-screen", str(path)], env=self.env(), check=True,
                       timeout=60)

    def close(self):
        for process in (self.manager, self.server):
            process.terminate()
            process.wait(30)


def shoot_while(display, command, env, said, path, user_prefix=()):
    """Runs |command| on |display| until it printed |said|, then grabs the screen to |path|."""
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    process = subprocess.Popen([*user_prefix, *command], env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT)
    try:
        assert wait_for(lambda: said in Path(out.name).read_text()), Path(out.name).read_text()
        time.sleep(1.5)  # mapped, placed and painted
        display.grab(path)
    finally:
        process.terminate()
        process.wait(30)
        os.unlink(out.name)


def shoot_driven(display, command, env, steps, path):
    """Runs the driver scenario |command| on |display|, writes each line of
    |steps| (line, what the driver says once it is done) to it in turn,
    each once the one before is answered, then grabs the screen to |path|:
    the last step leaves a box open."""
    out = tempfile.NamedTemporaryFile("w+", delete=False)
    process = subprocess.Popen(command, env={**env, "ZORA_REAL_BOXES": "1"}, stdin=subprocess.PIPE, stdout=out,
                               stderr=subprocess.STDOUT, text=True)
    try:
        for line, said in steps:
            if line:
                process.stdin.write(line + "\n")
                process.stdin.flush()
            assert wait_for(lambda: said in Path(out.name).read_text()), Path(out.name).read_text()
        time.sleep(1.5)  # mapped, placed and painted
        display.grab(path)
    finally:
        process.kill()
        process.wait(30)
        os.unlink(out.name)


def screenshot_run():
    """The command line of a screenshot script (OUTDIR [--build build]):
    the build's programs named in the environment the helpers read, and the
    build folder and the output folder (made) returned."""
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--build", default="build")
    options = parser.parse_args()
    build = (HERE.parents[1] / options.build).resolve()
    os.environ.setdefault("ZORADSVC", str(build / "engine" / "zoradsvc"))
    os.environ.setdefault("ZORA_ADMIN_DRIVER", str(build / "tests" / "e2e" / "zora_admin_driver"))
    os.environ.setdefault("ZORA_SOURCE_DIR", str(HERE.parents[1]))
    out = Path(options.outdir).resolve()
    out.mkdir(parents=True, exist_ok=True)
    return build, out


def main():
    build, out = screenshot_run()
    zoraserver = str(build / "admin" / "zoraserver")
    folder = Path(tempfile.mkdtemp(prefix="zora-newcomer-"))
    os.chmod(folder, 0o755)
    group = f"zs{os.getpid() % 100000}"
    subprocess.run(["groupadd", "--system", group], check=True)
    port = zora_engine.free_port()
    # dave's home is a link in a folder others may write to (under /tmp):
    # the server will not follow it.
    (folder / "pub").mkdir()
    (folder / "homes").mkdir()
    os.symlink(folder / "pub", folder / "homes" / "dave")
    dave = zora_engine.user_xml("dave", folder / "homes" / "dave", "{clear}dave-pw")
    engine = zora_engine.Engine(zora_engine.make_home(folder / "engine", port, users=[dave]), port,
                                env={"ZORAD_ADMIN_GROUP": group}).start()
    try:
        socket_folder = Path(engine.automation_socket).parent.parent
        running = socket_folder / "registration.json"
        running.write_text(json.dumps({"Program": os.environ["ZORADSVC"], "Home": str(engine.home),
                                       "Socket": engine.automation_socket}))
        gone = folder / "gone.json"
        gone.write_text(json.dumps({"Program": "/usr/sbin/zoradsvc", "Home": "/var/lib/zoradsvc",
                                    "Socket": str(folder / "nothing" / "zorad.sock"),
                                    "LocalService": "Ostrel FTP Server Service"}))
        certless = folder / "certless"
        (certless / "certificate").mkdir(parents=True)
        os.symlink("certificate/cert.pem", certless / "cert.pem")
        for width, height in SIZES:
            size = f"{width}x{height}"
            display = Display(width, height)
            try:
                admin = folder / f"admin-{size}"
                admin.mkdir(mode=0o777)
                os.chmod(admin, 0o777)
                (admin / "tovakadmin.xml").write_text(SETTINGS)
                env = display.env(ZORAD_REGISTRATION=str(running), ZORAD_ADMIN_GROUP=group, HOME=str(admin),
                                  XDG_RUNTIME_DIR=str(admin))
                shoot_while(display, [zoraserver, "--home", str(admin)], env, "zoraserver: The FTP engine runs",
                            out / f"not-admin-{size}.png",
                            user_prefix=["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"])
                shoot_while(display, [zoraserver, "--home", str(admin)], display.env(ZORAD_REGISTRATION=str(gone)),
                            "zoraserver: The FTP engine could not be reached", out / f"unreachable-{size}.png")
                shoot_while(display, [os.environ["ZORA_ADMIN_DRIVER"], "cert-dialog", str(certless)],
                            display.env(ZORA_SOURCE_DIR=os.environ["ZORA_SOURCE_DIR"]), "shown",
                            out / f"no-certificate-{size}.png")
                driver = [os.environ["ZORA_ADMIN_DRIVER"]]
                admin = folder / f"driven-{size}"
                admin.mkdir()
                (admin / "tovakadmin.xml").write_text(SETTINGS)
                shoot_driven(display, [*driver, "monitor", str(admin), engine.automation_socket], display.env(),
                             [("", '"ready"'), (f"geometry {width - 40} {height - 80}", '"boxes"'),
                              (f"quick Port {zora_engine.free_port()}", '"box"')], out / f"port-change-{size}.png")
                shoot_driven(display, [*driver, "engine-link", str(admin), engine.automation_socket],
                             display.env(), [("", "ready"), ("open-user dave", "sheet: open"),
                                             ("sheet-ok 5", "box: ")], out / f"link-refused-{size}.png")
            finally:
                display.close()
    finally:
        engine.stop()
        subprocess.run(["groupdel", group])
        shutil.rmtree(folder, ignore_errors=True)
    print(f"screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
