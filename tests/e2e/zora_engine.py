"""Running the engine program for end-to-end tests.

The engine is the program zoradsvc built by CMake (its path comes in
$ZORADSVC). A test makes a home folder with the documents it needs
(make_home), starts the engine on it (Engine.start), waits until it listens,
talks to it with real clients and stops it with SIGTERM (Engine.stop). Every
wait is bounded.
"""

import fcntl
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

SOURCE_DIR = Path(os.environ.get("ZORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CONF_DIR = SOURCE_DIR / "conf"

# Bounds of the waits. Generous, because the suite also runs under the
# sanitizers on slow machines; a healthy engine takes a fraction of them.
START_TIMEOUT = 60.0
STOP_TIMEOUT = 60.0


# The first line of a sanitizer's report. The engine's output goes to a file,
# and a sanitizer build ends the engine at its first report: unread, a race
# or a leak would show only as a refused connection, or not at all.
SANITIZER_REPORT = re.compile(
    r"^(==\d+==ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|\S+:\d+:\d+: runtime error: )", re.M)


CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT}


def engine_program():
    program = os.environ.get("ZORADSVC")
    if not program or not os.access(program, os.X_OK):
        raise RuntimeError("ZORADSVC does not name the built zoradsvc program")
    return program


# Ports handed out by free_port come from below the kernel's ephemeral
# range, so that no client socket or passive listener is given one between
# the choice and the engine's start, and each is claimed with a lock held
# until this process ends, so that test processes running side by side
# never pick the same one. (A port picked twice used to let a test talk to
# another test's engine.)
PORT_CLAIMS = Path(tempfile.gettempdir()) / "zora-test-ports"
LOWEST_TEST_PORT = 20000
_claims = []


def _ephemeral_ports_start():
    try:
        return int(Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def _claim(port):
    claim = open(PORT_CLAIMS / str(port), "a")
    try:
        fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", port))
    except OSError:
        claim.close()
        return False
    _claims.append(claim)
    return True


def free_port():
    """A loopback TCP port nobody listens on right now and no other test
    process has taken."""
    try:
        PORT_CLAIMS.mkdir()
        os.chmod(PORT_CLAIMS, 0o1777)  # shared by every user's test runs, like /tmp
    except FileExistsError:
        pass
    highest = max(LOWEST_TEST_PORT + 1000, _ephemeral_ports_start() - 1)
    for _ in range(1000):
        port = random.randint(LOWEST_TEST_PORT, highest)
        if _claim(port):
            return port
    raise RuntimeError("no free loopback port to claim")


def user_xml(name, home, password="", rights="RLI", enable=True, extra=""):
    """A <user> element of zorad.xml. |password| is a stored form ("" or
    "{clear}text" or a digest); |rights| the letters granted on |home| and,
    with I, below it; |extra| more children as text."""
    return (
        f'<user name="{escape(name, {chr(34): "&quot;"})}">\n'
        f"<enable>{1 if enable else 0}</enable>\n"
        "<explicit_ssl_logintype>both</explicit_ssl_logintype>\n"
        f"<password>{escape(password)}</password>\n"
        "<changepassword>0</changepassword>\n"
        f"<homedir>{escape(str(home))}</homedir>\n"
        "<hidehiddenfile>1</hidehiddenfile>\n"
        f"<diraccess>\n<access>{rights},{escape(str(home))}</access>\n</diraccess>\n"
        "<uploadaccess>\n<allow_nomatch>1</allow_nomatch>\n</uploadaccess>\n"
        f"{extra}"
        "</user>\n"
    )


def render_config(port, ftp_home, users=(), server_conf=None):
    """zorad.xml from the shipped template: the server "default" on
    127.0.0.1:|port| with the anonymous read-only account on |ftp_home|,
    followed by |users| (texts of user_xml). |server_conf| maps settings
    of <server_conf> to replace (e.g. {"autostart": "0"}), or to add at its
    end when the template has no such element. The shipped
    anti-hammer brake is off unless |server_conf| sets it: tests connect
    from one address far more often than a person would."""
    text = (CONF_DIR / "zorad.xml.in").read_text()
    text = text.replace("@PORT@", str(port)).replace("@FTP_HOME@", escape(str(ftp_home)))
    settings = {"anti-hammer": "\n<connections>0</connections>\n<inseconds>60</inseconds>\n<blockseconds>300</blockseconds>\n"}
    settings.update(server_conf or {})
    for name, value in settings.items():
        if f"<{name}>" not in text:
            text = text.replace("</server_conf>", f"<{name}>{value}</{name}>\n</server_conf>", 1)
            continue
        start = text.index(f"<{name}>")
        end = text.index(f"</{name}>", start)
        text = text[: start + len(name) + 2] + value + text[end:]
    return text.replace("</nogroup>", "".join(users) + "</nogroup>")


def render_stats():
    return (CONF_DIR / "zoradstat.xml.in").read_text()


def make_home(path, port, users=(), documents=None, server_conf=None, files=None):
    """Makes an engine home folder at |path|: zorad.xml (render_config) and
    zoradstat.xml, an "ftp" folder with |files| (name -> bytes or text) for
    the anonymous account, then |documents| (name -> text, or None to leave
    a document out). Returns the home's Path."""
    home = Path(path)
    ftp = home / "ftp"
    ftp.mkdir(parents=True, exist_ok=True)
    for name, content in (files or {}).items():
        target = ftp / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content if isinstance(content, bytes) else content.encode())
    docs = {
        "zorad.xml": render_config(port, ftp, users, server_conf),
        "zoradstat.xml": render_stats(),
    }
    docs.update(documents or {})
    for name, text in docs.items():
        if text is not None:
            (home / name).write_text(text)
    return home


def wait_listening(port, timeout, process=None):
    """True once 127.0.0.1:|port| accepts a connection; False when
    |timeout| passes or |process| ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1.0):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_automation(path, timeout, process=None):
    """True once the automation socket at |path| accepts a connection (its
    file exists from bind on, before the engine listens on it); False when
    |timeout| passes or |process| ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(str(path))
                return True
            except OSError:
                pass
        time.sleep(0.02)
    return False


class Engine:
    """One zoradsvc process on one home folder."""

    def __init__(self, home, port=None, args=(), env=None, own_session=False):
        """|own_session| starts the engine in a session of its own, as a
        daemon runs (benchmarks: the scheduler then shares the processors
        between it and its clients as it would in service)."""
        self.home = Path(home)
        self.own_session = own_session
        self.port = port
        self.args = list(args)
        self.env = dict(os.environ)
        self.env.pop("NOTIFY_SOCKET", None)
        self.env.update(env or {})
        self._socket_folder = None
        if "ZORAD_AUTOMATION_SOCKET" not in self.env:
            # An automation socket of its own, so that engines of tests run
            # side by side never meet on the machine's default one (a short
            # path: Unix socket paths are limited to 107 bytes).
            self._socket_folder = tempfile.mkdtemp(prefix="zora-")
            os.chmod(self._socket_folder, 0o755)
            self.env["ZORAD_AUTOMATION_SOCKET"] = os.path.join(self._socket_folder, "run", "zorad.sock")
        self.process = None
        self.output_path = self.home / "engine.out"
        self._output_start = 0
        self._crash_told = False

    @property
    def automation_socket(self):
        """The path of the engine's automation socket."""
        return self.env["ZORAD_AUTOMATION_SOCKET"]

    def start(self, wait=True):
        """Starts the engine; with |wait|, returns once it listens on its port
        and answers on its automation socket (raises when it does not, with
        the end of its error log): the engine opens the socket after the
        server has started. Engines whose server does not start on its own
        are waited for with wait_automation or NotifyListener instead."""
        self._output = open(self.output_path, "ab")
        self._output_start = self._output.tell()
        self._crash_told = False
        self.process = subprocess.Popen(
            [engine_program(), "--home", str(self.home), *self.args],
            stdin=subprocess.DEVNULL, stdout=self._output, stderr=subprocess.STDOUT,
            env=self.env, start_new_session=self.own_session)
        if wait and not wait_listening(self.port, START_TIMEOUT, self.process):
            self.kill()
            raise AssertionError(f"engine did not listen on port {self.port}:\n{self.diagnostics()}")
        if wait:
            self.wait_automation()
        return self

    def wait_automation(self, timeout=START_TIMEOUT):
        """Returns once the automation socket accepts connections; kills the
        engine and raises when it does not within |timeout|."""
        if not wait_automation(self.automation_socket, timeout, self.process):
            self.kill()
            raise AssertionError(f"the automation socket {self.automation_socket} never answered:\n{self.diagnostics()}")
        return self

    def run(self, timeout=START_TIMEOUT):
        """Runs the engine to its end (a start that fails, a second instance,
        a registration switch) and returns its exit code."""
        self.start(wait=False)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"engine did not end within {timeout}s:\n{self.diagnostics()}")
        self._close_output()
        self.raise_fault_report()
        return code

    def signal(self, signum):
        self.process.send_signal(signum)

    def stop(self, timeout=STOP_TIMEOUT):
        """SIGTERM, then waits for the end; kills it and raises when it hangs.
        Returns the exit code. Raises when a sanitizer reported a fault in
        this run, also when the engine had already ended."""
        if self.process is None:
            return None
        if self.process.poll() is not None:
            self._close_output()
            self.raise_fault_report()
            return self.process.returncode
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"engine did not stop within {timeout}s of SIGTERM")
        finally:
            self._close_output()
        self.raise_fault_report()
        return code

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(STOP_TIMEOUT)
        self._close_output()
        self.raise_fault_report()

    def raise_fault_report(self):
        """Raises when the engine ended by a crash, or with the report when a
        sanitizer reported a fault in it since its last start; each report
        is raised once."""
        code = self.process.returncode if self.process is not None else None
        if code is not None and -code in CRASH_SIGNALS and not self._crash_told:
            self._crash_told = True
            raise AssertionError(f"the engine crashed ({signal.Signals(-code).name}):\n{self.diagnostics()}")
        if not self.output_path.exists():
            return
        with open(self.output_path, "rb") as output:
            output.seek(self._output_start)
            data = output.read()
        text = data.decode(errors="replace")
        found = SANITIZER_REPORT.search(text)
        if found is None:
            return
        self._output_start += len(data)
        raise AssertionError("a sanitizer reported a fault in the engine:\n" + text[found.start():found.start() + 8000])

    def _close_output(self):
        output = getattr(self, "_output", None)
        if output is not None:
            output.close()
            self._output = None
        if self._socket_folder is not None and self.process is not None and self.process.poll() is not None:
            shutil.rmtree(self._socket_folder, ignore_errors=True)
            self._socket_folder = None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def error_log(self):
        """The lines of ftpd.log without their 20-character time stamps."""
        path = self.home / "ftpd.log"
        if not path.is_file():  # missing, or planted as a FIFO (test_home_files.py)
            return []
        text = path.read_bytes().decode(errors="replace")
        return [line[20:] for line in text.split("\r\n") if line]

    def diagnostics(self):
        out = self.output_path.read_text(errors="replace") if self.output_path.exists() else ""
        return "ftpd.log:\n  " + "\n  ".join(self.error_log()[-20:]) + "\noutput:\n" + out[-4000:]


class NotifyListener:
    """Stands in for systemd: a datagram socket named by $NOTIFY_SOCKET that
    collects the engine's readiness messages, and a registration file with
    the service mark so that the engine runs as a service."""

    def __init__(self, folder, program=None):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.path = folder / "notify.sock"
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(str(self.path))
        self.registration = folder / "registration.json"
        self.registration.write_text(json.dumps({
            "AppID": "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}",
            "Program": program or engine_program(),
            "LocalService": "Ostrel FTP Server Service"}) + "\n")
        self.messages = []

    def env(self):
        return {"NOTIFY_SOCKET": str(self.path), "ZORAD_REGISTRATION": str(self.registration)}

    def wait_for(self, message, timeout=START_TIMEOUT):
        """True once |message| (e.g. "READY=1") has arrived."""
        deadline = time.monotonic() + timeout
        while message not in self.messages:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.socket.settimeout(left)
            try:
                self.messages.extend(self.socket.recv(4096).decode().split("\n"))
            except socket.timeout:
                return False
        return True

    def close(self):
        self.socket.close()
