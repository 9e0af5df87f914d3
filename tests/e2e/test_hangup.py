"""A closed terminal: SIGHUP ends the engine in order, like SIGTERM (the
"server going down" line written, the statistics saved), and the README's
way of starting it by hand keeps it running past a logout. Each case runs
an interactive shell in a pseudo-terminal, starts the engine from it and
then hangs the terminal up, as closing the window or a dropped ssh session
does."""

import ftplib
import io
import os
import pty
import re
import shlex
import signal
import time

import pytest

from ftp_raw import wait_until
from zora_engine import SOURCE_DIR, engine_program, wait_listening

WAIT = 60
README = (SOURCE_DIR / "README.md").read_text()


def readme_detached_line():
    """The README's command that starts the engine past a logout."""
    after = README[README.index("readme-detached"):]
    return re.search(r"```sh\n(.*?)\n```", after, re.S).group(1)


def engine_pids(home):
    """The engines serving |home|, found as a user would (ps)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as text:
                arguments = text.read().split(b"\0")
        except OSError:
            continue
        if arguments[0] == engine_program().encode() and str(home).encode() in arguments:
            pids.append(int(entry))
    return pids


class TerminalShell:
    """bash, interactive with job control, on a pseudo-terminal of its own."""

    def __init__(self, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.output = b""

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def read_until(self, marker):
        deadline = time.monotonic() + WAIT
        while marker not in self.output:
            assert time.monotonic() < deadline, self.output.decode(errors="replace")
            try:
                self.output += os.read(self.master, 4096)
            except OSError:
                break
        return marker in self.output

    def hang_up(self):
        """Closes the terminal's master side, as a terminal window or sshd
        does when it goes, and waits for the shell to end."""
        os.close(self.master)
        _, status = os.waitpid(self.pid, 0)
        return status


def download_once(port):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=20)
        ftp.login()
        got = io.BytesIO()
        ftp.retrbinary("RETR README.txt", got.write)
        assert got.getvalue() == b"hello\n"


@pytest.mark.parametrize("how", ["background job", "readme detached", "nohup"])
def test_hanging_up_the_terminal(engine_home, port, how):
    home = engine_home(files={"README.txt": "hello\n"})
    command = f"{shlex.quote(engine_program())} --home {shlex.quote(str(home))}"
    line = {
        "background job": f"{command} &",
        # The README's words, with this test's program and home.
        "readme detached": readme_detached_line().replace("zoradsvc --home /var/lib/zoradsvc", command),
        "nohup": f"nohup {command} >/dev/null 2>&1 &",
    }[how]
    assert command in line
    env = dict(os.environ, PS1="$ ", TERM="dumb", ZORAD_AUTOMATION_SOCKET=str(home / "run" / "zorad.sock"))
    shell = TerminalShell(env)
    try:
        shell.type(line)
        shell.type('echo "st""arted"')  # the echo of the typed line does not match
        assert shell.read_until(b"started")
        assert wait_listening(port, WAIT), shell.output.decode(errors="replace")
        [pid] = engine_pids(home)
        download_once(port)
        shell.hang_up()
        shell = None
        if how == "background job":
            # Ended as by SIGTERM: the activity log's last line, the
            # statistics of this run saved.
            assert wait_until(lambda: not os.path.exists(f"/proc/{pid}"), WAIT), "the engine outlived its terminal"
            log = (home / "server.log").read_bytes()
            assert log.rstrip(b"\r\n").endswith(b"server going down..."), log[-400:]
            stats = (home / "zoradstat.xml").read_text()
            assert "<shutdowntime>" in stats
            assert re.search(r"<downloadfiles>1</downloadfiles>", stats), stats
            assert not any("died" in line or "Exception" in line for line in
                           (home / "ftpd.log").read_text(errors="replace").splitlines())
        else:
            # The shell and its terminal are gone; the engine serves on.
            download_once(port)
            assert engine_pids(home) == [pid]
            os.kill(pid, signal.SIGTERM)
            assert wait_until(lambda: not os.path.exists(f"/proc/{pid}"), WAIT)
            assert b"server going down..." in (home / "server.log").read_bytes()
    finally:
        if shell is not None:
            shell.hang_up()
        for pid in engine_pids(home):
            os.kill(pid, signal.SIGKILL)
