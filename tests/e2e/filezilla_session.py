"""FileZilla driven as a user drives it: under a virtual display (Xvfb,
1024x768, with openbox), started on a URL with its settings in a home of
its own, the boxes of its first start answered with their defaults (the
welcome, then the warning that the server offers no TLS, or over TLS the
question whether to trust its certificate). Used by the end-to-end tests
and by bench/filezilla_download.py and bench/tls_resumption.py."""

import contextlib
import os
import subprocess
import tempfile
import time
from pathlib import Path

from xvfb import start_xvfb

# Where the first entry after ".." of the remote file list lies, and the
# first item of its context menu, in FileZilla's first layout at 1024x768.
FIRST_REMOTE_ENTRY = (548, 350)
FIRST_MENU_ITEM_OFFSET = (50, 13)


class FileZilla:
    def __init__(self, env, step_timeout):
        self.env = env
        self.step_timeout = step_timeout

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30).stdout

    def wait_for(self, condition, what, timeout=None):
        deadline = time.monotonic() + (timeout or self.step_timeout)
        while time.monotonic() < deadline:
            found = condition()
            if found:
                return found
            time.sleep(0.2)
        raise RuntimeError(f"FileZilla: {what} did not happen within {timeout or self.step_timeout} s")

    def window(self, name, timeout=None):
        def named():
            found = self.xdotool("search", "--onlyvisible", "--name", name).split()
            return found[0] if found else None
        return self.wait_for(named, f"the window {name!r}", timeout)

    def answer(self, name, key="Return"):
        """Answers the window |name| with |key| once it shows."""
        self.xdotool("windowactivate", "--sync", self.window(name), "key", key)

    def click_first_remote_entry(self, button="1"):
        x, y = FIRST_REMOTE_ENTRY
        self.xdotool("mousemove", str(x), str(y), "click", button)

    def download_first_remote_entry(self):
        """Once the remote list has come: its first entry right-clicked and
        "Download" chosen, as a user downloads a folder."""
        self.click_first_remote_entry()
        time.sleep(0.5)
        self.xdotool("click", "3")
        time.sleep(1)
        x, y = FIRST_REMOTE_ENTRY
        self.xdotool("mousemove", str(x + FIRST_MENU_ITEM_OFFSET[0]), str(y + FIRST_MENU_ITEM_OFFSET[1]),
                     "click", "1")


@contextlib.contextmanager
def filezilla(url, *arguments, settings=None, step_timeout=60,
              boxes=("Welcome to FileZilla", "Insecure FTP connection")):
    """FileZilla started on |url| with |arguments|, the |boxes| of its first
    connection answered with their defaults (over TLS the second is
    "Unknown certificate", taken as trusted); |settings| (name -> value) go
    into its filezilla.xml first, as a user sets them in its Preferences.
    Ends FileZilla, openbox and the display when the block ends."""
    processes = []
    with tempfile.TemporaryDirectory(prefix="zora-filezilla-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config")
        env.pop("WAYLAND_DISPLAY", None)
        if settings:
            folder = Path(home) / ".config" / "filezilla"
            folder.mkdir(parents=True)
            (folder / "filezilla.xml").write_text(
                '<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3>\n<Settings>\n'
                + "".join(f'<Setting name="{name}">{value}</Setting>\n' for name, value in settings.items())
                + '</Settings>\n</FileZilla3>\n')
        try:
            server, env["DISPLAY"] = start_xvfb()
            processes.append(server)
            processes.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            processes.append(subprocess.Popen(["filezilla", url, *arguments], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            session = FileZilla(env, step_timeout)
            for box in boxes:
                session.answer(box)
            yield session
        finally:
            for process in reversed(processes):
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
