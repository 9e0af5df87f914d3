"""The Debian package, installed into the real system as an administrator
would: apt-get install of the .deb, the engine registered with its
documents, unit, manual pages and user documentation in place, the engine
started by hand as the installation says on a machine without systemd, an
account added through the automation socket and used with ftplib, the
engine started without --home writing nothing beside its program, an
upgrade over itself that keeps a changed zorad.xml and starts again the
engine it stopped, then removal (from a shell that exported a
registration of the administrator's own, which stays), which closes an
administration program that ran through the upgrade, and purge leaving
nothing behind but the administrators' group an administrator put
somebody in, which it names. Every step waits its turn for the package system's lock
when another package manager holds it.

It changes the machine, so it runs only as root, only where none of the
package's places exists yet, one at a time on a machine (a lock), and it
purges what it installed even when a check fails."""

import fcntl
import ftplib
import grp
import gzip
import io
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import time
from pathlib import Path

import pytest

from zora_automation import Answer, attached
from zora_engine import free_port, user_xml, wait_automation, wait_listening

PACKAGE = "ostrel-ftp-server"
HOME = Path("/var/lib/zoradsvc")
REGISTRATION = Path("/etc/zoradsvc/registration.json")
UNIT = Path("/lib/systemd/system/ostrel-ftp-server.service")
# What Debian's helper makes of it: the link that enables it, and the mask
# a removed package leaves until it is purged.
ENABLED = Path("/etc/systemd/system/multi-user.target.wants/ostrel-ftp-server.service")
MASK = Path("/etc/systemd/system/ostrel-ftp-server.service")
MAN_PAGES = [Path("/usr/share/man/man8/zoradsvc.8.gz"), Path("/usr/share/man/man1/zoraserver.1.gz")]
GROUP = "zoradadmin"
# Every place the package or its scripts make; none may be left after a purge.
# (The service's socket folder /run/zoradsvc is not among them: engines of
# other tests on this machine use it too, and the engine removes its socket.)
PLACES = [Path("/usr/sbin/zoradsvc"), Path("/usr/bin/zoraserver"), Path("/usr/share/zoraserver"),
          Path("/usr/share/zoradsvc"), Path("/usr/share/applications/zoraserver.desktop"),
          Path("/usr/share/icons/hicolor/scalable/apps/zoraserver.svg"), Path("/usr/share/doc") / PACKAGE,
          HOME, REGISTRATION.parent, UNIT, ENABLED, MASK, *MAN_PAGES]
LOCK = Path("/run/lock/zora-package-test.lock")
WAIT = 60.0
# How long a step waits for the package system's lock held by another
# package manager (an unattended upgrade, a second apt) before it fails.
DPKG_LOCK_WAIT = 600
APT = ["apt-get", "-y", "-q", "-o", f"DPkg::Lock::Timeout={DPKG_LOCK_WAIT}"]


def machine_state():
    """Why this machine must not be touched, or None."""
    if os.geteuid() != 0:
        return "needs root: it installs the package into the system with dpkg"
    if os.environ.get("ZORA_SANITIZE"):
        return "the package is made from the normal build, not a sanitizer build"
    for tool in ("dpkg", "apt-get", "cpack", "dpkg-shlibdeps"):
        if shutil.which(tool) is None:
            return f"{tool} is missing (scripts/install-deps installs it)"
    if installed():
        return f"{PACKAGE} is installed on this machine already"
    present = [str(p) for p in PLACES if os.path.lexists(p)]
    if group_exists():
        present.append(f"the group {GROUP}")
    if present:
        return "this machine already has " + ", ".join(present)
    return None


def installed():
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return status.returncode == 0 and "installed" in status.stdout.split()


def group_exists():
    try:
        grp.getgrnam(GROUP)
        return True
    except KeyError:
        return False


def clean_env(**extra):
    """The environment of an administrator's shell: none of the tests' own
    settings, and no display."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ZORAD_", "NOTIFY_SOCKET", "QT_", "DISPLAY", "WAYLAND_DISPLAY"))}
    env.update(extra)
    return env


def run(*args, timeout=DPKG_LOCK_WAIT + 300, env=None):
    """Runs a command as an administrator's shell would, with |env| (more
    variables) exported."""
    env = clean_env(DEBIAN_FRONTEND="noninteractive", **(env or {}))
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, env=env)
    assert done.returncode == 0, f"{args}:\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    reason = machine_state()
    if reason is not None:
        pytest.skip(reason)
    build = Path(os.environ["ZORA_BUILD_DIR"])
    out = tmp_path_factory.mktemp("package")
    run("cpack", "-G", "DEB", "-B", str(out), "--config", str(build / "CPackConfig.cmake"))
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


@pytest.fixture
def machine():
    """The machine-wide lock, held while the package is on the system, so
    that package tests of several checkouts take turns."""
    LOCK.parent.mkdir(parents=True, exist_ok=True)
    with open(LOCK, "w") as lock:
        deadline = time.monotonic() + 1800
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                assert time.monotonic() < deadline, "another package test held the machine for 30 minutes"
                time.sleep(1)
        reason = machine_state()  # checked again: a run before ours may have left something
        if reason is not None:
            pytest.skip(reason)
        yield


def mode_owner(path):
    info = os.stat(path)
    return stat.S_IMODE(info.st_mode), pwd.getpwuid(info.st_uid).pw_name, grp.getgrgid(info.st_gid).gr_name


def assert_certificate_layout():
    """The home only readable by the administrators' group, so the engine
    trusts authentication code in it; the certificate, which the group
    writes, in a folder of its own that cert.pem in the home leads to."""
    assert mode_owner(HOME) == (0o750, "root", GROUP)
    assert mode_owner(HOME / "certificate") == (0o770, "root", GROUP)
    assert os.readlink(HOME / "cert.pem") == "certificate/cert.pem"
    # As a member of the group (and nothing else) sees it.
    member = ["setpriv", "--reuid=nobody", f"--regid={GROUP}", "--clear-groups", "touch"]
    assert subprocess.run([*member, str(HOME / "certificate" / "cert0.pem")], capture_output=True, timeout=WAIT).returncode == 0
    (HOME / "certificate" / "cert0.pem").unlink()
    assert subprocess.run([*member, str(HOME / "auth")], capture_output=True, timeout=WAIT).returncode != 0
    assert not os.path.lexists(HOME / "auth")


class HandStartedEngine:
    """The engine started as the installation tells an administrator to on
    a machine without systemd: |command|, in the foreground; what it says
    goes to |said| when given."""

    def __init__(self, command, said=None):
        output = open(said, "w") if said else subprocess.DEVNULL
        self.process = subprocess.Popen(shlex.split(command), env=clean_env(), stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=output)
        if said:
            output.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(WAIT)
        return self.process.returncode


def installed_engines():
    """The process ids of the installed engine's running copies, started
    by whomever."""
    pids = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe").startswith("/usr/sbin/zoradsvc"):
                    pids.append(int(entry.name))
            except OSError:
                pass
    return pids


def wait_gone(pid, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        time.sleep(0.1)
    return not os.path.exists(f"/proc/{pid}")


def automation_peer(path):
    """The process id of the engine that answers on the automation socket
    |path|, once one answers: an engine of another test that took the
    machine's socket first would get the calls meant for the package's."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                client.connect(path)
                credentials = client.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
                return struct.unpack("3i", credentials)[0]
        except OSError:
            assert time.monotonic() < deadline, f"nothing answers on {path}"
            time.sleep(0.1)


def without_systemd():
    return not os.path.isdir("/run/systemd/system")


def hand_start_command(installation_output):
    """The command the installation names for starting the engine by hand."""
    lines = installation_output.splitlines()
    said = [i for i, line in enumerate(lines) if "Start the engine by hand, as root:" in line]
    assert said, installation_output
    return lines[said[0] + 1].strip()


def set_listener(text, port):
    """zorad.xml text with the server on 127.0.0.1:|port|."""
    server_conf = text[text.index("<server_conf>"):text.index("</server_conf>")]
    changed = re.sub(r"<ip>0\.0\.0\.0</ip>", "<ip>127.0.0.1</ip>", server_conf, count=1)
    changed = re.sub(r"<port>21</port>", f"<port>{port}</port>", changed, count=1)
    assert changed != server_conf
    return text.replace(server_conf, changed)


def test_install_use_upgrade_remove_and_purge(deb, machine, tmp_path):
    made_by_us_outside = tmp_path / "carol"  # the administrator's own folder
    made_by_us_outside.mkdir()
    (made_by_us_outside / "hello.txt").write_text("hello\n")
    engine = admin = None
    try:
        said = run(*APT, "install", str(deb))
        assert installed()

        # Programs and shipped files in place.
        assert mode_owner("/usr/sbin/zoradsvc") == (0o755, "root", "root")
        for shipped in ("lang.xml", "acknowledgement.txt", "help/index.html", "zoraserver.svg"):
            assert mode_owner(f"/usr/share/zoraserver/{shipped}") == (0o644, "root", "root"), shipped
        assert mode_owner("/usr/bin/zoraserver") == (0o755, "root", "root")
        # The user documentation, where Debian keeps it.
        readme = Path("/usr/share/doc") / PACKAGE / "README.md.gz"
        assert mode_owner(readme) == (0o644, "root", "root")
        assert gzip.decompress(readme.read_bytes()) == (Path(os.environ["ZORA_SOURCE_DIR"]) / "README.md").read_bytes()
        desktop = Path("/usr/share/applications/zoraserver.desktop").read_text()
        assert "Exec=zoraserver" in desktop and "Icon=zoraserver" in desktop
        assert "Name=Ostrel FTP Server\n" in desktop
        if shutil.which("desktop-file-validate"):
            assert run("desktop-file-validate", "/usr/share/applications/zoraserver.desktop") == ""

        # Both programs answer --help and --version without a display; the
        # administration program without one ends with a clear word.
        for program in ("/usr/sbin/zoradsvc", "/usr/bin/zoraserver"):
            assert run(program, "--help").startswith("usage: " + os.path.basename(program))
            assert run(program, "--version") == f"{os.path.basename(program)} (Ostrel FTP Server) 0.1.0\n"
        no_display = subprocess.run(["/usr/bin/zoraserver"], capture_output=True, text=True, timeout=WAIT,
                                    env=clean_env())
        assert no_display.returncode == 1 and "no display" in no_display.stderr, no_display

        # The manual pages, read as man reads them, without a warning.
        for page in MAN_PAGES:
            assert mode_owner(page) == (0o644, "root", "root")
            if shutil.which("man"):
                shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", str(page)], capture_output=True,
                                       text=True, timeout=WAIT, env=clean_env(MANWIDTH="80"))
                assert (shown.returncode, shown.stderr) == (0, ""), page
                assert "EXIT STATUS" in re.sub(".\b", "", shown.stdout)  # without the overstrikes

        # The group, the home folder and its first documents.
        assert grp.getgrnam(GROUP).gr_gid < 1000  # a system group
        assert mode_owner(HOME / "zorad.xml") == (0o600, "root", "root")
        assert mode_owner(HOME / "zoradstat.xml") == (0o600, "root", "root")
        assert_certificate_layout()
        first = (HOME / "zorad.xml").read_text()
        assert "<ip>0.0.0.0</ip>" in first and "<port>21</port>" in first
        assert "<user " not in first  # nothing is served until an account is added
        # A hammering address is braked out of the box.
        assert "<connections>6000</connections>\n<inseconds>60</inseconds>\n<blockseconds>300</blockseconds>" in first

        # Registered as a service, with the unit shipped in its place and
        # enabled the Debian way: both the very texts `zoradsvc /service`
        # writes.
        registration = json.loads(REGISTRATION.read_text())
        assert registration["Program"] == "/usr/sbin/zoradsvc"
        assert registration["Home"] == str(HOME)
        assert registration["LocalService"]
        assert mode_owner(UNIT) == (0o644, "root", "root")
        unit = UNIT.read_text()
        assert "Type=notify" in unit
        assert shlex.split(re.search(r"^ExecStart=(.*)$", unit, re.M).group(1)) == [
            "/usr/sbin/zoradsvc", "--home", str(HOME)]
        by_hand = tmp_path / "by-hand"
        run("env", f"ZORAD_REGISTRATION={by_hand}/registration.json", f"ZORAD_UNIT_DIR={by_hand}",
            "/usr/sbin/zoradsvc", "/service")
        assert (by_hand / UNIT.name).read_text() == unit
        assert json.loads((by_hand / "registration.json").read_text()) == registration
        assert not MASK.exists()  # no second unit shadows the package's
        assert ENABLED.is_symlink() and ENABLED.resolve() == UNIT.resolve()
        if shutil.which("systemd-analyze"):
            assert run("systemd-analyze", "verify", str(UNIT)) == ""

        # Without systemd the installation says so, and how to start the
        # engine instead.
        if without_systemd():
            assert "systemd does not run on this machine" in said, said
            assert hand_start_command(said) == f"zoradsvc --home {HOME}"

        # The administrator moves the server to a port of this test, then
        # starts the engine by hand as the installation said, and adds an
        # account through the registration's socket, where the engine
        # listens however it was started.
        port = free_port()
        changed = set_listener(first, port)
        (HOME / "zorad.xml").write_text(changed)
        engine = HandStartedEngine(f"/usr/sbin/zoradsvc --home {HOME}")
        assert wait_automation(registration["Socket"], WAIT, engine.process)
        assert wait_listening(port, WAIT, engine.process)
        assert automation_peer(registration["Socket"]) == engine.process.pid, (HOME / "ftpd.log").read_text()
        client = attached(registration["Socket"])
        account = user_xml("carol", made_by_us_outside, "{clear}Carol-pw1")
        assert client.call("AddUser", "carol", "", account) == Answer(0, True, [])
        client.close()
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", port, timeout=20)
            assert ftp.login("carol", "Carol-pw1").startswith("230")
            got = io.BytesIO()
            ftp.retrbinary("RETR hello.txt", got.write)
            assert got.getvalue() == b"hello\n"
        assert engine.stop() == 0
        engine = None
        kept = (HOME / "zorad.xml").read_text()
        assert f"<port>{port}</port>" in kept and '<user name="carol">' in kept
        assert "Carol-pw1" not in kept  # stored as a digest

        # `sudo zoradsvc`, a natural first try, takes the package's home
        # (as --help says) and writes nothing beside its program; it says
        # where it listens and where its logs are.
        assert f"without it $ZORAD_HOME, else\n                  {HOME}\n" in run("zoradsvc", "--help")
        programs = sorted(os.listdir("/usr/sbin"))
        marker = tmp_path / "marker"
        marker.touch()
        for made in ("ftpd.log", "zoradsvc.lock"):
            (HOME / made).unlink(missing_ok=True)
        engine = HandStartedEngine("zoradsvc", said=tmp_path / "engine.out")
        assert wait_automation(registration["Socket"], WAIT, engine.process)
        assert wait_listening(port, WAIT, engine.process)
        assert (HOME / "ftpd.log").is_file() and (HOME / "zoradsvc.lock").is_file()
        assert sorted(os.listdir("/usr/sbin")) == programs
        written = subprocess.run(["find", "/usr", "-xdev", "-newer", str(marker), "(", "-name", "ftpd.log", "-o",
                                  "-name", "zoradsvc.lock", "-o", "-name", "server.log", "-o", "-name", "zorad*.xml",
                                  "-o", "-name", "run", ")", "-print"], capture_output=True, text=True, timeout=WAIT)
        assert written.stdout == "", written.stdout
        said_by_engine = (tmp_path / "engine.out").read_text()
        assert (f"zoradsvc: home {HOME}, error log {HOME}/ftpd.log, activity log {HOME}/server.log.\n"
                in said_by_engine), said_by_engine
        assert f"reaches it on {registration['Socket']}." in said_by_engine, said_by_engine

        # An upgrade over itself keeps the changed configuration. Over the
        # layout of earlier versions (the group wrote the whole home, with
        # cert.pem a file in it) it also closes the home and moves the
        # certificate, unchanged, to its own folder.
        os.chmod(HOME, 0o770)
        (HOME / "cert.pem").unlink()
        (HOME / "certificate").rmdir()
        certificate = b"-----BEGIN CERTIFICATE-----\nkept\n-----END CERTIFICATE-----\n"
        (HOME / "cert.pem").write_bytes(certificate)
        os.chmod(HOME / "cert.pem", 0o600)
        # The engine started by hand is running: the upgrade stops it and
        # starts it again as it ran, and says so. An administration program
        # runs through the upgrade, which replaces its file under it.
        admin = start_admin_program(tmp_path)
        upgraded = run(*APT, "install", "--reinstall", str(deb))
        assert os.readlink(f"/proc/{admin.pid}/exe") == "/usr/bin/zoraserver (deleted)"
        assert "the engine stopped for the upgrade runs again: zoradsvc\n" in upgraded, upgraded
        assert engine.process.wait(WAIT) == 0  # the orderly stop
        engine = None
        again = installed_engines()
        assert len(again) == 1, again
        assert open(f"/proc/{again[0]}/cmdline", "rb").read() == b"/usr/sbin/zoradsvc\0"
        assert wait_listening(port, WAIT)
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", port, timeout=20)
            assert ftp.login("carol", "Carol-pw1").startswith("230")
        assert_certificate_layout()
        assert (HOME / "cert.pem").read_bytes() == certificate
        assert (HOME / "zorad.xml").read_text() == kept
        assert mode_owner(HOME / "zorad.xml") == (0o600, "root", "root")
        assert json.loads(REGISTRATION.read_text())["Program"] == "/usr/sbin/zoradsvc"

        # Removal closes the administration program that ran through the
        # upgrade, unregisters the engine and keeps the configuration; purge
        # takes it. The shell that removes it still exports the
        # registration the administrator made by hand above: that one is
        # the administrator's and stays.
        own = {"ZORAD_REGISTRATION": f"{by_hand}/registration.json", "ZORAD_UNIT_DIR": str(by_hand)}
        removed = run(*APT, "remove", PACKAGE, env=own)
        assert wait_gone(again[0]), "the engine started again by the upgrade runs after the removal"
        # It says what it closes and stops, as it does it (it said nothing
        # for 40 seconds).
        assert "ostrel-ftp-server: closing the administration program of root\n" in removed, removed
        assert "ostrel-ftp-server: stopping the engine of /var/lib/zoradsvc\n" in removed, removed
        assert "ostrel-ftp-server: unregistering the engine\n" in removed, removed
        assert admin.poll() is not None, "the administration program still runs after the removal"
        admin = None
        assert json.loads((by_hand / "registration.json").read_text()) == registration
        assert (by_hand / UNIT.name).read_text() == unit
        assert not REGISTRATION.exists() and not UNIT.exists()
        assert MASK.is_symlink() and os.readlink(MASK) == "/dev/null"  # Debian's helper keeps it off
        assert not os.path.exists("/usr/sbin/zoradsvc")
        assert (HOME / "zorad.xml").read_text() == kept
        # An administrator put somebody in the group: purge keeps it and
        # says so, with the member and the way to remove it.
        run("adduser", "--quiet", "nobody", GROUP)
        purged = run(*APT, "purge", PACKAGE, env=own)
        assert (f"the group {GROUP} is kept: it still has members\n(nobody). To remove it, as root, take each\n"
                f"out (deluser USER {GROUP}), then: delgroup {GROUP}\n") in purged, purged
        assert not installed()
        left = [str(p) for p in PLACES if os.path.lexists(p)]
        assert not left, left
        assert grp.getgrnam(GROUP).gr_mem == ["nobody"]
        run("deluser", "--quiet", "nobody", GROUP)
        run("delgroup", "--quiet", GROUP)
        assert not group_exists()
        assert (made_by_us_outside / "hello.txt").read_text() == "hello\n"
        assert (by_hand / "registration.json").exists() and (by_hand / UNIT.name).exists()
    finally:
        if engine is not None:
            engine.stop()
        for pid in installed_engines():
            os.kill(pid, signal.SIGKILL)
        if admin is not None and admin.poll() is None:
            admin.kill()
            admin.wait(WAIT)
        cleanup()


def start_admin_program(folder):
    """The installed administration program, started as a user starts it
    (no --home: the instance /uninstall reaches), its settings kept in
    |folder|; returns once it listens for a second instance."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZORAD_")}
    env.update(QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(Path(folder) / "config"),
               XDG_RUNTIME_DIR=str(Path(folder) / "runtime"))
    (Path(folder) / "runtime").mkdir(mode=0o700, exist_ok=True)
    process = subprocess.Popen(["/usr/bin/zoraserver"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Its single-instance socket, in the user's private runtime folder.
    instance = Path(folder) / "runtime" / "zoraserver"
    deadline = time.monotonic() + WAIT
    while not instance.is_socket():
        assert process.poll() is None and time.monotonic() < deadline, "the administration program did not start"
        time.sleep(0.1)
    return process


def cleanup():
    """Leaves the machine as it was, whatever failed."""
    purged = subprocess.run([*APT, "purge", PACKAGE], capture_output=True, timeout=DPKG_LOCK_WAIT + 300,
                            env=clean_env(DEBIAN_FRONTEND="noninteractive"))
    if purged.returncode != 0:
        subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, timeout=300)
    for place in PLACES:
        if place.is_dir() and not place.is_symlink():
            shutil.rmtree(place, ignore_errors=True)
        elif os.path.lexists(place):
            place.unlink()
    if group_exists():
        subprocess.run(["deluser", "--quiet", "nobody", GROUP], capture_output=True, timeout=60)
        subprocess.run(["delgroup", "--system", "--only-if-empty", GROUP], capture_output=True, timeout=60)


def test_lintian_finds_no_error_or_warning_and_the_programs_are_hardened(deb):
    """What lintian finds right for this package is overridden with its
    reason (packaging/debian/lintian-overrides); nothing else may warn, and
    among its notes none says a program lacks one of Debian's hardening
    features (fortified functions, stack protector, relro, bindnow, PIE)."""
    if shutil.which("lintian") is None:
        pytest.skip("lintian is missing (scripts/install-deps installs it)")
    out = subprocess.run(["lintian", "-I", "--fail-on", "error,warning", str(deb)], capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stdout + out.stderr
    assert "hardening-" not in out.stdout, out.stdout
