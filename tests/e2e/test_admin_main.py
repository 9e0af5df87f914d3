"""The administration program's main window against a real engine.

Two programs are driven: zora_admin_driver ($ZORA_ADMIN_DRIVER) runs the
real main window offscreen for the scenario "main-window" and prints what it
shows; zoraserver ($ZORASERVER) is the program itself, started the way a user
starts it. The engine is started here on a temporary home, and what the
window did is judged with an FTP client and in the engine's zorad.xml.
"""

import ftplib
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

import pytest

from admin_programs import driver, environment, on_x_display, zoraserver
from link_rig import Relay
from zora_automation import attached
from zora_engine import Engine, free_port, make_home, user_xml

DRIVER_TIMEOUT = 60.0
WAIT = 20.0

# The settings of a program that has run before, so that no first-run
# question waits for an answer.
SETTINGS = "<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n</tovakadmin>\n"


def groups_xml(groups):
    """<group> elements: each a group's own <user> element, then its users."""
    text = ""
    for name, members in groups.items():
        text += "<group>\n" + user_xml(name, "/nonexistent") + "".join(members) + "</group>\n"
    return text


@pytest.fixture
def engine(tmp_path):
    port = free_port()
    ftp = tmp_path / "engine" / "ftp"
    ftp.mkdir(parents=True)
    users = [user_xml("bob", ftp, "{clear}bobpw"), user_xml("Carl", ftp)]
    home = make_home(tmp_path / "engine", port, users=users)
    config = home / "zorad.xml"
    text = config.read_text().replace(
        "</nogroup>", "</nogroup>\n" + groups_xml({
            "staff": [user_xml("tim", ftp, "{clear}timpw")],
            "empty": []}))
    config.write_text(text)
    running = Engine(home, port).start()
    yield running
    running.stop()


def socket_of(engine):
    return engine.env["ZORAD_AUTOMATION_SOCKET"]


def admin_home(tmp_path, settings=SETTINGS):
    home = tmp_path / "admin"
    home.mkdir(exist_ok=True)
    if settings is not None:
        (home / "tovakadmin.xml").write_text(settings)
    return home


def run_window(engine, home, *commands, platform="offscreen"):
    env = dict(os.environ, QT_QPA_PLATFORM=platform)
    done = subprocess.run([driver(), "main-window", str(home), socket_of(engine), *commands],
                          capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout.splitlines()


def lines(output, prefix):
    return [line[len(prefix):] for line in output if line.startswith(prefix)]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2.0):
            return True
    except OSError:
        return False


def wait_until(predicate, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def test_window_attaches_and_tree_shows_exactly_the_configured_groups_and_users(engine, tmp_path):
    out = run_window(engine, admin_home(tmp_path), "title", "placeholders", "tree")
    assert lines(out, "title: ") == ["Ostrel FTP Server - Administration"]
    # Every caption, hint and column title came from lang.xml.
    assert lines(out, "placeholder: ") == []
    assert "placeholders checked" in out
    # Users without a group first, then the groups, names byte-wise.
    assert lines(out, "tree: ") == [
        "server FTP server",
        "  user Carl",
        "  user anonymous",
        "  user bob",
        "  group empty",
        "  group staff",
        "    user tim",
    ]


def test_find_shows_the_accounts_whose_names_hold_what_is_typed_key_by_key(engine, tmp_path):
    # A key at a time, as it is typed: letter case aside, a group whose
    # name holds the text shows with its users, one whose user does shows
    # with that user; Enter chooses the first found, Esc shows all again.
    out = run_window(engine, admin_home(tmp_path), "find", "T", "shown-tree", "find", "i", "shown-tree",
                     "find", "^", "find", "~", "shown-tree")
    shown = lines(out, "shown: ")
    assert shown[:4] == ["FTP server", "empty", "staff", "tim"]
    assert shown[4:7] == ["FTP server", "staff", "tim"]
    assert shown[7:] == ["FTP server", "Carl", "anonymous", "bob", "empty", "staff", "tim"]
    assert lines(out, "find: ") == ['"T" chosen -', '"Ti" chosen -', '"Ti" chosen tim', '"" chosen tim']


MANUAL_START = SETTINGS.replace("</tovakadmin>", "<serverstarttype>manually</serverstarttype>\n</tovakadmin>")


def test_stop_and_start_from_the_window_close_and_open_the_ftp_port(engine, tmp_path):
    # Started "manually": the window itself does not start the server.
    home = admin_home(tmp_path, settings=MANUAL_START)
    assert port_open(engine.port)
    out = run_window(engine, home, "stop")
    assert lines(out, "stopped: ") == ["start 1 stop 0"]
    assert not port_open(engine.port)
    with pytest.raises(OSError):
        ftplib.FTP().connect("127.0.0.1", engine.port, timeout=5)

    out = run_window(engine, home, "start")
    assert lines(out, "running: ") == ["start 0 stop 1"]
    with ftplib.FTP() as client:
        client.connect("127.0.0.1", engine.port, timeout=10)
        client.login("bob", "bobpw")
        assert client.pwd() == "/"


def test_start_mode_admin_starts_a_stopped_server_and_manually_does_not(engine, tmp_path):
    run_window(engine, admin_home(tmp_path, settings=MANUAL_START), "stop")
    run_window(engine, admin_home(tmp_path, settings=MANUAL_START), "tree")
    assert not port_open(engine.port)
    run_window(engine, admin_home(tmp_path), "tree")
    assert wait_until(lambda: port_open(engine.port))


def test_rename_move_and_delete_in_the_tree_reach_zorad_xml(engine, tmp_path):
    config = engine.home / "zorad.xml"
    out = run_window(engine, admin_home(tmp_path), "rename-user", "bob", "robert",
                     "move-user", "robert", "staff", "delete-user", "Carl", "delete-group", "staff",
                     "delete-group", "empty", "tree")
    assert lines(out, "renamed: ") == ["robert"]
    assert lines(out, "moved: ") == ["1"]
    # A group with users is refused with its message; the empty one goes.
    boxes = lines(out, "box: ")
    assert any("Only an empty group can be deleted" in box for box in boxes), boxes
    assert lines(out, "tree: ") == [
        "server FTP server",
        "  user anonymous",
        "  group staff",
        "    user robert",
        "    user tim",
    ]
    text = config.read_text()
    assert 'name="robert"' in text and 'name="bob"' not in text
    assert 'name="Carl"' not in text
    assert 'name="empty"' not in text
    # The renamed user logs in with the new name and the old password.
    with ftplib.FTP() as client:
        client.connect("127.0.0.1", engine.port, timeout=10)
        client.login("robert", "bobpw")


def test_editing_a_user_from_the_tree_changes_only_what_was_edited(engine, tmp_path):
    # The user sheet, opened from the tree and confirmed by the "accounts"
    # scenario with one row changed.
    config = engine.home / "zorad.xml"
    before = config.read_text()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([driver(), "accounts", str(admin_home(tmp_path)), socket_of(engine),
                           "user-limit", "bob", "5"],
                          capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    assert lines(done.stdout.splitlines(), "box: ") == []
    after = config.read_text()
    assert after != before
    bob = after[after.index('<user name="bob">'):]
    bob = bob[:bob.index("</user>")]
    assert "<maxconnections>5</maxconnections>" in bob
    assert after.replace("<maxconnections>5</maxconnections>", "", 1).count("<user ") == before.count("<user ")


def test_double_clicking_a_node_opens_its_settings(engine, tmp_path):
    out = run_window(engine, admin_home(tmp_path), "double-click", "server", "double-click", "bob")
    assert lines(out, "dialog: ") == ["server", "user"]


def test_closing_saves_the_layout_and_the_next_start_restores_it(engine, tmp_path):
    home = admin_home(tmp_path)
    platform = screen_platform(tmp_path, 1920, 1080)
    out = run_window(engine, home, "geometry", "40", "30", "1100", "650", "close", platform=platform)
    assert lines(out, "closed: ") == ["1"]
    settings = (home / "tovakadmin.xml").read_text()
    assert "<maximized>0</maximized>" in settings
    assert "<pos>40,30,1100,650</pos>" in settings
    out = run_window(engine, home, "print-geometry", platform=platform)
    assert lines(out, "geometry: ") == ["40 30 1100 650 maximized 0"]
    # The same settings on a smaller screen: the window is fitted to it.
    out = run_window(engine, home, "print-geometry", platform=screen_platform(tmp_path, 1024, 600))
    x, y, width, height = (int(n) for n in lines(out, "geometry: ")[0].split()[:4])
    assert x >= 0 and y >= 0 and x + width <= 1024 and y + height <= 600, out


def test_a_maximised_window_given_another_size_is_not_stored_as_maximised(engine, tmp_path):
    home = admin_home(tmp_path, SETTINGS.replace(
        "</tovakadmin>", "<lastrun><maximized>1</maximized><pos>10,10,700,500</pos></lastrun>\n</tovakadmin>"))
    out = run_window(engine, home, "print-geometry", "resize", "1100", "480", "close")
    assert lines(out, "geometry: ")[0].endswith("maximized 1")
    settings = (home / "tovakadmin.xml").read_text()
    assert "<maximized>0</maximized>" in settings and ",1100,480</pos>" in settings, settings


@pytest.mark.parametrize("screen,maximized", [((1024, 768), "1"), ((1920, 1080), "0")])
def test_the_first_run_shows_every_caption_and_column_whole(engine, tmp_path, screen, maximized):
    platform = screen_platform(tmp_path, *screen)
    home = admin_home(tmp_path, settings=None)
    out = run_window(engine, home, "readability", "print-geometry", "close", platform=platform)
    assert [line for line in out if line.startswith(("clipped:", "narrow:"))] == [], out
    assert lines(out, "geometry: ")[0].endswith(f"maximized {maximized}"), out
    settings = (home / "tovakadmin.xml").read_text()
    assert "<runmode>realtime</runmode>" in settings
    assert "<atabcols>50,50,50,50,50</atabcols>" not in settings
    # At its smallest the window still holds every caption.
    out = run_window(engine, home, "geometry", "0", "0", "1", "1", "readability", "print-geometry",
                     platform=platform)
    assert [line for line in out if line.startswith(("clipped:", "cut:"))] == [], out


def test_a_window_of_700_by_450_shows_every_statistics_caption_whole(engine, tmp_path):
    """Side by side the statistics are wider than the right side of such a
    window: they wrap onto further rows (and scroll), each caption whole."""
    out = run_window(engine, admin_home(tmp_path), "geometry", "0", "0", "700", "450", "readability", "print-geometry")
    assert lines(out, "geometry: ") == ["0 0 700 450 maximized 0"], out
    assert [line for line in out if line.startswith(("clipped:", "cut:", "narrow:"))] == [], out


# ---------------------------------------------------------------- the program


def program_env(engine=None, registration=None, extra=None):
    return environment({
        "QT_QPA_PLATFORM": "offscreen",
        "ZORAD_REGISTRATION": str(registration or "/nonexistent/registration.json"),
        "XDG_RUNTIME_DIR": None,
        "ZORAD_AUTOMATION_SOCKET": socket_of(engine) if engine is not None else None,
        **(extra or {}),
    })


class Program:
    """One zoraserver process."""

    def __init__(self, home, env, program=None, args=(), prefix=()):
        self.out = open(Path(home).parent / f"zoraserver-{time.monotonic_ns()}.out", "w+")
        self.process = subprocess.Popen([*prefix, program or zoraserver(), "--home", str(home), *args],
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT, env=env)

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def wait_output(self, text):
        return wait_until(lambda: text in self.output())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(WAIT)
        finally:
            if self.process.poll() is None:
                self.process.kill()


def instance_socket(home):
    """The local socket a running zoraserver with this home folder listens
    on: without $XDG_RUNTIME_DIR (program_env takes it away), a private
    folder in the home folder."""
    return Path(home) / "run" / "zoraserver.sock"


def listening(home):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            probe.connect(str(instance_socket(home)))
            return True
    except OSError:
        return False


@pytest.fixture
def fake_systemctl(tmp_path):
    """A systemctl first in PATH that records its arguments, so the tests
    never touch this machine's services."""
    folder = tmp_path / "bin"
    folder.mkdir()
    record = tmp_path / "systemctl.calls"
    script = folder / "systemctl"
    script.write_text(f"#!/bin/sh\necho \"$@\" >> {record}\nexit 0\n")
    script.chmod(0o755)
    return {"PATH": f"{folder}:{os.environ.get('PATH', '')}"}, record


def test_second_start_hands_over_to_the_first_and_uninstall_ends_it(engine, tmp_path, fake_systemctl):
    extra, record = fake_systemctl
    home = admin_home(tmp_path)
    env = program_env(engine, extra=extra)
    first = Program(home, env)
    try:
        assert wait_until(lambda: listening(home)), first.output()
        # A second start finds the first one and ends with 0; the first runs on.
        second = subprocess.run([zoraserver(), "--home", str(home)], env=env, timeout=WAIT)
        assert second.returncode == 0
        assert first.process.poll() is None, first.output()
        (home / "tovakadmin.xml").unlink()
        uninstall = subprocess.run([zoraserver(), "--home", str(home), "/UnInstall"], env=env, timeout=30)
        assert uninstall.returncode == 0
        assert first.process.wait(WAIT) == 0, first.output()
        # It saved its settings on the way out, and the service was stopped.
        assert (home / "tovakadmin.xml").exists()
        assert record.read_text().splitlines() == ["stop ostrel-ftp-server.service"]
    finally:
        first.stop()


def test_uninstall_closes_a_program_whose_engine_has_fallen_silent(engine, tmp_path, fake_systemctl):
    """A loaded machine: the engine answers the program's connection and then
    nothing more while the program sets up its window. /uninstall still
    closes it within its own wait (10 s), its settings kept: no way out
    waits on the engine for long."""
    extra, _record = fake_systemctl
    home = admin_home(tmp_path)
    relayed = str(tmp_path / "relay.sock")
    relay = Relay(relayed, socket_of(engine))
    relay.silent_after_first_answer = True
    first = Program(home, program_env(engine, extra={**extra, "ZORAD_AUTOMATION_SOCKET": relayed}))
    try:
        # Running: it takes commands, while its set-up waits for the engine.
        assert wait_until(lambda: listening(home)), first.output()
        (home / "tovakadmin.xml").unlink()
        uninstall = subprocess.run([zoraserver(), "--home", str(home), "/uninstall"],
                                   env=program_env(extra=extra), timeout=60)
        assert uninstall.returncode == 0
        # The uninstaller returns once the program has ended (it waits up to
        # 10 s for that): ended it is, not merely on its way.
        assert wait_until(lambda: first.process.poll() is not None, timeout=2), first.output()
        assert first.process.returncode == 0, first.output()
        assert (home / "tovakadmin.xml").exists()
    finally:
        first.stop()
        relay.close()


def test_uninstall_without_a_running_program_stops_the_service_and_ends_with_0(tmp_path, fake_systemctl):
    extra, record = fake_systemctl
    done = subprocess.run([zoraserver(), "--home", str(admin_home(tmp_path)), "x/uninstallx"],
                          env=program_env(extra=extra), timeout=30)
    assert done.returncode == 0
    assert record.read_text().splitlines() == ["stop ostrel-ftp-server.service"]


def test_termination_ends_the_program_with_its_settings_saved(engine, tmp_path):
    home = admin_home(tmp_path)
    program = Program(home, program_env(engine))
    assert wait_until(lambda: listening(home)), program.output()
    assert program.stop() == 0, program.output()
    settings = (home / "tovakadmin.xml").read_text()
    assert "<lastrun>" in settings
    # The window's layout as it was, not a first start's placeholders.
    assert "<atabcols>50,50,50,50,50</atabcols>" not in settings, settings
    assert "<pos>100,100,500,500</pos>" not in settings, settings


def on_screen(display, pid):
    """True once a window of the process |pid| is shown on |display|."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=30)
    return found.returncode == 0


def test_download_hits_are_written_on_termination_and_on_uninstall(engine, tmp_path, fake_systemctl, display):
    extra, _record = fake_systemctl
    (tmp_path / "engine" / "ftp" / "hits.txt").write_text("hit\n")
    for way in ("SIGTERM", "/uninstall"):
        home = tmp_path / way.strip("/")
        home.mkdir()
        (home / "tovakadmin.xml").write_text(
            SETTINGS.replace("</tovakadmin>", "<hits_enable>1</hits_enable>\n</tovakadmin>"))
        env = program_env(engine, extra={**extra, **on_x_display(display)})
        program = Program(home, env)
        listener = None
        try:
            # The window shows once it is set up and takes the engine's
            # events; a second start would be answered sooner, while the
            # set-up waits for the engine.
            assert wait_until(lambda: on_screen(display, program.process.pid)), program.output()
            listener = attached(socket_of(engine))
            assert listener.call("StartEvent").result
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", engine.port, timeout=10)
                client.login("bob", "bobpw")
                client.retrbinary("RETR hits.txt", lambda _data: None)
            # The engine has told its listeners of the download; the window
            # counts the hit from that event, also when it is told to end,
            # without its window being closed, before it has read it.
            listener.wait_event("SendFileOver", timeout=WAIT)
            if way == "SIGTERM":
                assert program.stop() == 0, program.output()
            else:
                done = subprocess.run([zoraserver(), "--home", str(home), way], env=env, timeout=30)
                assert done.returncode == 0
                assert program.process.wait(WAIT) == 0, program.output()
            hits = home / "downfiles.hits"
            assert hits.exists(), (way, program.output())
            assert "hits.txt" in hits.read_text(errors="replace"), (way, hits.read_text(errors="replace"))
        finally:
            if listener:
                listener.close()
            program.stop()


# ---------------------------------------------------------------- bad input


def expect_init_error(program, text, home=None, before=None):
    """The program shows its message (also on stderr), waits for the user
    instead of vanishing, and ends with -1 once told to."""
    assert program.wait_output(text), program.output()
    assert program.process.poll() is None, "the program ended without waiting for its message to be read"
    assert program.stop() == 255
    if home is not None:
        assert (home / "tovakadmin.xml").read_text() == before


def test_help_needs_no_display_and_no_display_ends_with_a_clear_word(tmp_path):
    """--help and --version print and end 0 on a machine without a display;
    a start without one ends 1 with a message, never a Qt abort, whether no
    display is named or the one named cannot be opened; a command line not
    understood ends 2 after the usage."""
    bare = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "DISPLAY", "WAYLAND_DISPLAY"))}
    bare.update(ZORAD_REGISTRATION="/nonexistent/registration.json", XDG_CONFIG_HOME=str(tmp_path),
                XDG_RUNTIME_DIR=str(tmp_path))
    cases = [
        (["--help"], {}, 0, "usage: zoraserver [--home DIR] [/uninstall]\n", ""),
        (["--version"], {}, 0, "zoraserver (Ostrel FTP Server) ", ""),
        ([], {}, 1, "", "zoraserver: no display"),
        ([], {"DISPLAY": ":87"}, 1, "", "zoraserver: no display could be opened"),
        # A command line it does not understand is said, as the engine says it.
        (["--bogus"], {}, 2, "", "zoraserver: unknown argument --bogus\nusage: zoraserver [--home DIR]"),
        (["--home"], {}, 2, "", "zoraserver: --home needs a folder\nusage: zoraserver [--home DIR]"),
    ]
    for args, extra, status, out, err in cases:
        done = subprocess.run([zoraserver(), *args], capture_output=True, text=True, timeout=60,
                              env=dict(bare, **extra))
        assert done.returncode == status, (args, extra, done)
        assert done.stdout.startswith(out) and err in done.stderr, (args, extra, done)


def write_registration(path, program, engine_home, socket_folder):
    """A registration of the engine |program| with its home and socket."""
    path.write_text('{"AppID": "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}", '
                    f'"Program": "{program}", "Home": "{engine_home}", "Socket": "{socket_folder}/run/zorad.sock"}}\n')
    return path


def test_no_registration_and_no_engine_give_the_initialize_error(tmp_path):
    home = admin_home(tmp_path)
    program = Program(home, program_env())
    expect_init_error(program, "The FTP engine could not be reached.\n", home, SETTINGS)
    assert "not registered" in program.output()
    assert "No engine is registered on this machine: install the package" in program.output()
    assert "COM Server" not in program.output()


def test_registration_pointing_nowhere_gives_the_initialize_error(tmp_path):
    registration = write_registration(tmp_path / "registration.json", f"{tmp_path}/missing/zoradsvc",
                                      f"{tmp_path}/missing", f"{tmp_path}/missing")
    home = admin_home(tmp_path)
    program = Program(home, program_env(registration=registration))
    # A local server's engine is started by the program: that failed, and
    # the box's second line names the command that starts it, then why.
    expect_init_error(program, (f"The FTP engine could not be started.\nStart the engine with:\n    setsid -f "
                                f"{tmp_path}/missing/zoradsvc \\\n      --home {tmp_path}/missing \\\n"
                                "      </dev/null >/dev/null 2>&1\n"
                                "It runs on after the terminal closes and says nothing there: ftpd.log in its home "
                                f"folder says why when it does not start.\n\n"
                                f"the engine program {tmp_path}/missing/zoradsvc cannot be run"), home, SETTINGS)


def test_an_engine_that_cannot_start_is_named_with_its_own_words_within_seconds(tmp_path):
    port = free_port()
    engine_home = make_home(tmp_path / "engine", port)
    (engine_home / "zorad.xml").write_text("<?xml version=\"1.0\"?>\n<zorad>\n<server>\n</zorad>\n")
    socket_folder = Path(tempfile.mkdtemp(prefix="zb-"))
    registration = write_registration(tmp_path / "registration.json", os.environ["ZORADSVC"], engine_home,
                                      socket_folder)
    home = admin_home(tmp_path)
    began = time.monotonic()
    program = Program(home, program_env(registration=registration))
    try:
        expect_init_error(program, "ended at its start", home, SETTINGS)
        assert time.monotonic() - began < 10, program.output()
        out = program.output()
        assert "zorad.xml" in out and "ftpd.log" in out, out
        assert "COM Server" not in out, out
    finally:
        shutil.rmtree(socket_folder, ignore_errors=True)


def test_an_engine_whose_home_is_missing_is_heard_in_its_own_words(tmp_path):
    """The engine cannot even open its log there: what it printed is shown."""
    missing = tmp_path / "missing-home"
    socket_folder = Path(tempfile.mkdtemp(prefix="zb-"))
    registration = write_registration(tmp_path / "registration.json", os.environ["ZORADSVC"], missing, socket_folder)
    home = admin_home(tmp_path)
    program = Program(home, program_env(registration=registration))
    try:
        expect_init_error(program, f"It said:\n\nzoradsvc: cannot open {missing}/zoradsvc.lock: "
                          "No such file or directory", home, SETTINGS)
        assert "says nothing more" not in program.output(), program.output()
    finally:
        shutil.rmtree(socket_folder, ignore_errors=True)


def test_a_malformed_registration_is_called_so_and_where(tmp_path):
    registration = tmp_path / "registration.json"
    registration.write_text('{"Program": "/usr/sbin/zoradsvc",\n "Home": /var/lib/zoradsvc}\n')
    home = admin_home(tmp_path)
    program = Program(home, program_env(registration=registration))
    expect_init_error(program, f"{registration} is malformed: parse error at line 2, column ", home, SETTINGS)
    assert "missing or unreadable" not in program.output(), program.output()
    assert "No engine is registered" not in program.output(), program.output()


@pytest.fixture
def admin_group():
    """An administrators' group of the test's own, removed afterwards."""
    if os.geteuid() != 0 or not all(shutil.which(tool) for tool in ("setpriv", "groupadd", "gpasswd")):
        pytest.skip("needs root, setpriv, groupadd and gpasswd to run as another user")
    name = f"zt{os.getpid() % 100000}{random.randrange(100000)}"
    subprocess.run(["groupadd", "--system", name], check=True, capture_output=True, timeout=60)
    yield name
    subprocess.run(["groupdel", name], capture_output=True, timeout=60)


def program_for_others(folder):
    """A copy of zoraserver with the shipped data it reads beside itself, in
    |folder|/program, which every user may read: the build tree may lie
    where only root may (a clone in /root), and the program a test runs as
    another user must still find its lang.xml."""
    built = Path(zoraserver())
    copy = Path(folder) / "program"
    copy.mkdir(mode=0o755)
    os.chmod(copy, 0o755)
    shutil.copy2(built, copy / built.name)
    for name in ("lang.xml", "acknowledgement.txt"):
        shutil.copy2(built.parent / name, copy / name)
    shutil.copytree(built.parent / "help", copy / "help")
    return str(copy / built.name)


def sanitizer_options_for_others(folder):
    """The sanitizers' options of a run under `make asan` or `make tsan`,
    each suppressions file they name copied into |folder|, where every user
    may read it: a sanitizer that cannot read its suppressions ends the
    program."""
    options = {}
    for variable in ("ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
        if variable not in os.environ:
            continue
        parts = []
        for part in os.environ[variable].split(":"):
            name, _, value = part.partition("=")
            if name == "suppressions" and value:
                copy = Path(folder) / f"{variable.lower()}.supp"
                shutil.copyfile(value, copy)
                os.chmod(copy, 0o644)
                part = f"suppressions={copy}"
            parts.append(part)
        options[variable] = ":".join(parts)
    return options


@pytest.mark.parametrize("added", [False, True], ids=["not-a-member", "added-after-login"])
def test_a_user_who_may_not_administer_the_running_engine_is_told_the_truth(tmp_path, admin_group, added):
    """Not told to start a second engine: the engine runs, they may not
    administer it, how one joins the group, and that a new membership
    counts from the next login (or a shell opened with newgrp). The user
    added to the group after the session began (as after adduser) is told
    so."""
    port = free_port()
    engine = Engine(make_home(tmp_path / "engine", port), port, env={"ZORAD_ADMIN_GROUP": admin_group}).start()
    try:
        socket_folder = Path(engine.automation_socket).parent.parent
        # Where the user may read it, as /etc/zoradsvc.
        registration = write_registration(socket_folder / "registration.json", os.environ["ZORADSVC"], engine.home,
                                          socket_folder)
        if added:
            subprocess.run(["gpasswd", "-a", "nobody", admin_group], check=True, capture_output=True, timeout=60)
        home = admin_home(tmp_path)
        os.chmod(tmp_path, 0o755)
        os.chmod(home, 0o777)
        env = program_env(registration=registration, extra={"HOME": str(home), "XDG_RUNTIME_DIR": str(home),
                                                            "ZORAD_ADMIN_GROUP": admin_group,
                                                            **sanitizer_options_for_others(socket_folder)})
        program = Program(home, env, program=program_for_others(socket_folder),
                          prefix=["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"])
        said = (f"The FTP engine runs, but you may not administer it: only root and the members of the group "
                f"{admin_group} may.\n")
        said += (f"You were added to {admin_group} after this session began.\n" if added else
                 f"\nAn administrator adds you, as root, with:\n    adduser nobody {admin_group}\n")
        said += ("A new group membership counts from the next login: log out and in again, or start zoraserver "
                 f"from a shell opened with:\n    newgrp {admin_group}\n\n"
                 f"cannot connect to {engine.automation_socket}: Permission denied\n")
        expect_init_error(program, said, home, SETTINGS)
        said = program.output()[program.output().index("zoraserver: "):]
        assert "Start the engine" not in said and said.count("Permission denied") == 1, said
        assert engine.running()
    finally:
        engine.stop()


def test_broken_settings_file_is_kept_aside_and_the_program_runs(engine, tmp_path):
    broken = "<tovakadmin><firstrun>0</firstrun><lastrun>"
    home = admin_home(tmp_path, settings=broken)
    program = Program(home, program_env(engine))
    try:
        assert wait_until(lambda: (home / "tovakadmin.xml.bad").exists()), program.output()
        assert wait_until(lambda: listening(home)), program.output()
        assert program.process.poll() is None
    finally:
        assert program.stop() == 0
    assert (home / "tovakadmin.xml.bad").read_text() == broken

    # The window says so, and where the copy is, instead of greeting a
    # first start.
    broken = "<tovakadmin><firstrun>0</firstrun>"
    (home / "tovakadmin.xml").write_text(broken)
    out = run_window(engine, home, "wait-startup")
    assert lines(out, "started: ") == ["1"], out
    boxes = lines(out, "box: ")
    assert len(boxes) == 1, out
    assert boxes[0].startswith(f"Ostrel FTP Server | The settings file {home}/tovakadmin.xml could not be read ("), out
    assert f"kept as {home}/tovakadmin.xml.bad." in "\n".join(out), out
    assert (home / "tovakadmin.xml.bad").read_text() == broken


def test_broken_language_file_gives_the_initialize_error(engine, tmp_path):
    # The program reads lang.xml beside itself: a copy of it beside a broken one.
    folder = tmp_path / "program"
    folder.mkdir()
    copy = folder / "zoraserver"
    shutil.copy2(zoraserver(), copy)
    (folder / "lang.xml").write_text("<language><fontname>Sans</fontname>")
    home = admin_home(tmp_path)
    program = Program(home, program_env(engine), program=str(copy))
    # The box names the file, the line and the reason (its text goes to
    # stderr too), and so does the log.
    named = f"language file {folder}/lang.xml unusable (line 1 char "
    expect_init_error(program, "zoraserver: Application initialize failed.\n\n" + named, home, SETTINGS)
    assert named in (home / "appexception.log").read_text()


def test_language_file_lacking_sections_gives_the_initialize_error_naming_them(engine, tmp_path):
    """Well-formed but without its last two sections: every caption of the
    certificate dialog would read "??"."""
    folder = tmp_path / "program"
    folder.mkdir()
    copy = folder / "zoraserver"
    shutil.copy2(zoraserver(), copy)
    shipped = (Path(os.environ["ZORA_SOURCE_DIR"]) / "lang" / "lang.xml").read_text()
    (folder / "lang.xml").write_text(shipped[:shipped.index('<section n="21"')] + "</language>\n")
    home = admin_home(tmp_path)
    program = Program(home, program_env(engine), program=str(copy))
    named = f"language file {folder}/lang.xml lacks texts: section 21 (texts 453 to 466), section 22 (texts 467 to "
    expect_init_error(program, "zoraserver: Application initialize failed.\n\n" + named, home, SETTINGS)


@pytest.mark.parametrize("size", ["72", "-5", "abc"])
def test_a_font_size_no_window_can_show_gives_the_initialize_error_naming_it(engine, tmp_path, size):
    """Every caption would be cut off (72 opened the window 3916 pixels
    wide), or the size is no number and would be taken as another without a
    word ("-5" as 4294967291, "abc" as the default): the file is as
    unusable as one that lacks texts."""
    folder = tmp_path / "program"
    folder.mkdir()
    copy = folder / "zoraserver"
    shutil.copy2(zoraserver(), copy)
    shipped = (Path(os.environ["ZORA_SOURCE_DIR"]) / "lang" / "lang.xml").read_text()
    (folder / "lang.xml").write_text(re.sub(r"<fontsize>\d+</fontsize>", f"<fontsize>{size}</fontsize>", shipped))
    home = admin_home(tmp_path)
    program = Program(home, program_env(engine), program=str(copy))
    named = (f'language file {folder}/lang.xml: the font size "{size}" is not whole points from 6 to 14 (nor 0, '
             "the desktop's own size)")
    expect_init_error(program, "zoraserver: Application initialize failed.\n\n" + named, home, SETTINGS)


def test_a_name_with_a_control_character_is_refused_in_the_tree(engine, tmp_path):
    """F2 on a user, a name with a tab typed: the program says why, and the
    engine keeps the user under the old name."""
    out = run_window(engine, admin_home(tmp_path), "rename-user", "bob", "b\tob", "tree")
    assert lines(out, "renamed: ") == ["bob"]
    assert any("control character" in box for box in lines(out, "box: ")), out
    assert 'name="bob"' in (engine.home / "zorad.xml").read_text()


def test_a_name_with_a_right_to_left_override_shows_escaped_in_the_tree_and_quick_settings(tmp_path):
    """Shown raw, "rtl\u202etxt.exe" reads "rtlexe.txt". Typed as a new
    name it is refused with a word (the engine refuses it from the socket
    too); one a hand-edited zorad.xml holds shows the override as its
    escape in the tree and the quick settings' caption."""
    name = "rtl\u202etxt.exe"
    port = free_port()
    ftp = tmp_path / "engine" / "ftp"
    ftp.mkdir(parents=True)
    running = Engine(make_home(tmp_path / "engine", port, users=[user_xml("bob", ftp), user_xml(name, ftp)]),
                     port).start()
    try:
        out = run_window(running, admin_home(tmp_path), "rename-user", "bob", "b\u202eob", "shown-tree",
                         "quick-settings", name)
        assert lines(out, "renamed: ") == ["bob"], out
        assert len(lines(out, "box: ")) == 1, out
        assert "rtl\\u202Etxt.exe" in lines(out, "shown: "), out
        assert lines(out, "label: ") == ["Quick settings - User: rtl\\u202Etxt.exe"], out
        assert not any("\u202e" in line for line in lines(out, "shown: ") + lines(out, "label: ")), out
        config = (running.home / "zorad.xml").read_text(encoding="utf-8")
        assert 'name="bob"' in config and f'name="{name}"' in config
    finally:
        running.stop()


def test_every_menu_and_menu_item_has_a_keyboard_accelerator_of_its_own(engine, tmp_path):
    """Alt+letter opens each menu of the menu bar and a letter chooses each
    item of an open menu: the menu bar's, the tray's and the popups' menus,
    no letter twice in one menu."""
    out = run_window(engine, admin_home(tmp_path), "accelerators")
    assert [line for line in out if line.startswith(("missing:", "clash:"))] == [], out
    menus, items = re.match(r"(\d+) menus (\d+) items", lines(out, "accelerators: ")[0]).groups()
    assert int(menus) >= 10 and int(items) >= 50, out


def test_missing_language_file_is_named_in_the_initialize_error(engine, tmp_path):
    if Path("/usr/share/zoraserver/lang.xml").exists():
        pytest.skip("an installed lang.xml stands in for the missing one")
    folder = tmp_path / "program"
    folder.mkdir()
    copy = folder / "zoraserver"
    shutil.copy2(zoraserver(), copy)
    home = admin_home(tmp_path)
    program = Program(home, program_env(engine), program=str(copy))
    expect_init_error(program, "zoraserver: Application initialize failed.\n\nlanguage file lang.xml is missing: "
                      f"neither {folder}/lang.xml nor /usr/share/zoraserver/lang.xml exists", home, SETTINGS)


def processes_of_display(display):
    """The processes whose environment names the X display |display|: what
    a program started on it, and whatever that started, inherits it."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if f"DISPLAY={display}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append((int(entry.name), (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode()))
        except OSError:
            pass
    return found


def test_the_program_leaves_nothing_running_on_a_display_without_a_session_bus(engine, tmp_path, window_manager):
    """Without a session bus, the D-Bus library Qt uses started one for
    the user and display ("dbus-launch --autolaunch" and its dbus-daemon),
    which outlived the program: `userdel -r` of its user then failed."""
    if shutil.which("dbus-launch") is None:
        pytest.skip("dbus-launch is missing (scripts/install-deps installs dbus-x11)")
    home = admin_home(tmp_path)
    env = program_env(engine, extra={**on_x_display(window_manager), "DBUS_SESSION_BUS_ADDRESS": None})
    openbox = {pid for pid, _ in processes_of_display(window_manager)}
    program = Program(home, env)
    try:
        assert wait_until(lambda: listening(home)), program.output()
        # The tray, the desktop's settings and accessibility have looked for
        # a bus by the time the window shows.
        assert wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "Ostrel FTP Server"],
                                                 env=dict(os.environ, DISPLAY=window_manager),
                                                 capture_output=True).returncode == 0), program.output()
    finally:
        assert program.stop() == 0, program.output()
    left = [(pid, command) for pid, command in processes_of_display(window_manager) if pid not in openbox]
    try:
        assert left == [], left
    finally:
        for pid, _ in left:
            os.kill(pid, signal.SIGKILL)


# ---------------------------------------------------------------- one home, one program


@pytest.mark.parametrize("first_runtime,second_runtime", [(False, True), (True, False)])
def test_one_home_runs_one_program_whatever_its_runtime_folder(engine, tmp_path, fake_systemctl,
                                                               first_runtime, second_runtime):
    """A start without $XDG_RUNTIME_DIR and one with a private one meet all
    the same: the home folder's lock names where the running one listens."""
    extra, _record = fake_systemctl
    home = admin_home(tmp_path)
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)

    def env(private):
        return program_env(engine, extra=dict(extra, **({"XDG_RUNTIME_DIR": str(runtime)} if private else {})))

    def sockets():
        return [p for p in runtime.iterdir() if p.is_socket()] + ([instance_socket(home)] if listening(home) else [])

    first = Program(home, env(first_runtime))
    try:
        assert wait_until(lambda: len(sockets()) == 1), first.output()
        listened = sockets()
        second = subprocess.run([zoraserver(), "--home", str(home)], env=env(second_runtime), timeout=WAIT,
                                capture_output=True, text=True)
        assert second.returncode == 0, second.stdout + second.stderr
        assert "did not answer" not in second.stderr, second.stderr
        assert first.process.poll() is None, first.output()
        # The second never listened anywhere.
        assert sockets() == listened
        # /uninstall from the other environment reaches the first one too.
        uninstall = subprocess.run([zoraserver(), "--home", str(home), "/uninstall"], env=env(second_runtime),
                                   timeout=30)
        assert uninstall.returncode == 0
        assert first.process.wait(WAIT) == 0, first.output()
    finally:
        first.stop()


# ---------------------------------------------------------------- layout and help


def screen_platform(tmp_path, width, height):
    config = tmp_path / f"screen-{width}x{height}.json"
    config.write_text(json.dumps({"screens": [{"name": "s", "x": 0, "y": 0, "width": width, "height": height,
                                               "logicalDpiX": 96, "logicalDpiY": 96}]}))
    return f"offscreen:configfile={config}"


@pytest.mark.parametrize("screen", [(1024, 768), (1920, 1080)])
def test_a_first_start_shows_every_quick_setting_and_the_status_bar_whole(engine, tmp_path, screen):
    home = admin_home(tmp_path, settings=None)
    out = run_window(engine, home, "print-geometry", "quick-settings", "server", "quick-settings", "bob",
                     "status-tip", "Start the FTP server", "readability", platform=screen_platform(tmp_path, *screen))
    assert [line for line in out if line.startswith(("cut:", "clipped:", "narrow:"))] == [], out
    assert lines(out, "quick: ") == ["8 of 8 whole", "12 of 12 whole"], out
    # A hovered action's hint goes beside the server's state and connections.
    assert lines(out, "status: ") == ["1 1 | Start the FTP server"], out
    # The window fits the screen it starts on.
    width = int(lines(out, "geometry: ")[0].split()[2])
    assert width <= screen[0], out


def test_confirming_the_options_on_a_first_start_stores_the_window_as_it_is(engine, tmp_path):
    """The options dialog writes the settings file at once: with the window's
    own sizes, so that an unclean end later brings back no placeholders."""
    home = admin_home(tmp_path)
    out = run_window(engine, home, "options-ok")
    assert lines(out, "options: ") == ["1"], out
    settings = (home / "tovakadmin.xml").read_text()
    assert "<atabcols>50,50,50,50,50</atabcols>" not in settings, settings
    assert "<pos>100,100,500,500</pos>" not in settings, settings
    assert "<dlhitslistcols>80,80,80</dlhitslistcols>" not in settings, settings


def test_f1_without_the_whole_help_says_the_help_file_is_lost(engine, tmp_path):
    """The driver reads its help beside itself: a copy of it beside an index
    whose pages are gone, then beside no help at all."""
    folder = tmp_path / "program"
    (folder / "help").mkdir(parents=True)
    copy = folder / "zora_admin_driver"
    shutil.copy2(driver(), copy)
    shutil.copy2(Path(driver()).parent / "lang.xml", folder / "lang.xml")
    shutil.copy2(Path(os.environ["ZORA_SOURCE_DIR"]) / "help" / "pages" / "index.html", folder / "help" / "index.html")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    installed = Path("/usr/share/zoraserver/help/index.html")
    neither = f"neither {folder}/help/index.html nor {installed} exists"
    for missing, told in ((folder / "help" / "style.css", folder / "help" / "style.css"), (installed, neither)):
        if missing.exists():
            pytest.skip("an installed help stands in for the missing one")
        done = subprocess.run([str(copy), "main-window", str(admin_home(tmp_path)), socket_of(engine), "help"],
                              capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
        assert done.returncode == 0, done.stdout + done.stderr
        assert f"box: Error | Help file is lost\n\n{told}\n" in done.stdout, done.stdout
        shutil.rmtree(folder / "help", ignore_errors=True)


@pytest.mark.parametrize("opener", ["complaining", "missing"])
def test_f1_without_a_browser_says_so_in_a_box_and_nothing_on_standard_error(engine, tmp_path, opener):
    """xdg-open without a browser wrote about a dozen lines of complaints a
    press straight onto the program's standard error, past its bounds, and
    the user saw nothing happen. Its words go nowhere now; the box says why
    and names the page to open by hand."""
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    if opener == "complaining":
        xdg_open = bin_folder / "xdg-open"
        xdg_open.write_text("#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12; do\n"
                            "  echo \"xdg-open: no method available for opening '$1' ($i)\" >&2\ndone\nexit 3\n")
        xdg_open.chmod(0o755)
        why = "xdg-open ended with status 3: no web browser took the page"
    else:
        why = "xdg-open, which opens web pages, is not installed (package xdg-utils)"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PATH=str(bin_folder))
    done = subprocess.run([driver(), "main-window", str(admin_home(tmp_path)), socket_of(engine), "help"],
                          capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    index = Path(driver()).parent / "help" / "index.html"
    assert (f"box: Error | {index} could not be opened in a web browser: {why}. Open it in a browser "
            "yourself.\n") in done.stdout, done.stdout
    assert "no method available" not in done.stderr, done.stderr


def test_a_window_saved_on_a_larger_screen_opens_whole_on_a_smaller_one(engine, tmp_path, window_manager):
    home = admin_home(tmp_path, SETTINGS.replace(
        "</tovakadmin>", "<lastrun><maximized>0</maximized><pos>300,200,1800,1000</pos></lastrun>\n</tovakadmin>"))
    env = environment(on_x_display(window_manager))
    shot = tmp_path / "fitted-1024x768.png"
    done = subprocess.run([driver(), "main-window", str(home), socket_of(engine), "wait-on-screen", "screenshot",
                           str(shot), "close"], capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    frame = lines(done.stdout.splitlines(), "frame: ")
    assert frame and frame[0].endswith("inside 1"), done.stdout
    if os.environ.get("ZORA_SCREENSHOT_DIR"):
        shutil.copy2(shot, os.environ["ZORA_SCREENSHOT_DIR"])


def test_a_window_closed_maximised_reopens_maximised_under_a_window_manager(engine, tmp_path, window_manager):
    home = admin_home(tmp_path, SETTINGS.replace(
        "</tovakadmin>", "<lastrun><maximized>1</maximized><pos>100,100,650,450</pos></lastrun>\n</tovakadmin>"))
    env = environment(on_x_display(window_manager))
    for run in range(3):
        done = subprocess.run([driver(), "main-window", str(home), socket_of(engine), "wait-maximized",
                               "print-geometry", "close"],
                              capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
        assert done.returncode == 0, done.stdout + done.stderr
        out = done.stdout.splitlines()
        assert lines(out, "maximized: ")[0].startswith("1 1024x"), (run, out)
        least = [int(n) for n in lines(out, "minimum: ")[0].split()]
        settings = (home / "tovakadmin.xml").read_text()
        assert "<maximized>1</maximized>" in settings, settings
        # What the window comes back to when it is restored: its normal
        # place and size, never below its minimum.
        pos = [int(n) for n in settings.split("<pos>")[1].split("</pos>")[0].split(",")]
        assert pos[2] >= least[0] and pos[3] >= least[1], (pos, least)


# The ways to the server's settings; each had to tell a change the running
# server takes only at its next start, and only the menus' did.
SERVER_PATHS = ["menu-settings", "menu-wizard", "double-click", "alt-enter", "first-run", "quick"]
RESTART_BOX = ("The server's address, port and type change when the server is next started: it goes on "
               "listening as before until you stop and start it.")


def run_server_path(engine, home, path, *values):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([driver(), "server-paths", str(home), socket_of(engine), path, *map(str, values)],
                          capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    out = done.stdout.splitlines()
    assert "saved" in out, out
    return lines(out, "box: ")


@pytest.mark.parametrize("path", SERVER_PATHS)
def test_a_port_saved_on_any_path_says_the_server_listens_as_before_until_it_starts_again(engine, tmp_path, path):
    config = engine.home / "zorad.xml"
    other = free_port()
    boxes = run_server_path(engine, admin_home(tmp_path), path, other)
    assert boxes.count(RESTART_BOX) == 1, boxes
    assert f"<port>{other}</port>" in config.read_text()
    assert port_open(engine.port) and not port_open(other)
    # Back to the port the server listens on: nothing waits for a start,
    # though the settings before the change differ.
    boxes = run_server_path(engine, admin_home(tmp_path), path, engine.port)
    assert RESTART_BOX not in boxes, boxes
    assert f"<port>{engine.port}</port>" in config.read_text()


def test_a_new_log_file_is_told_in_the_same_box_and_one_the_system_refuses_is_refused_when_typed(engine, tmp_path):
    config = engine.home / "zorad.xml"
    boxes = run_server_path(engine, admin_home(tmp_path), "menu-settings", free_port(), "other.log")
    # One box says both.
    [box] = [box for box in boxes if box.startswith(RESTART_BOX)]
    assert "The activity log is written to other.log when the server is next started" in box, boxes
    assert "<logfile>other.log</logfile>" in config.read_text()
    # A name past what the system takes would fail only at the next start.
    long_name = "x" * 300 + ".log"
    boxes = run_server_path(engine, admin_home(tmp_path), "menu-settings", engine.port, long_name)
    assert any("The path is too long for the system" in box for box in boxes), boxes
    assert long_name not in config.read_text()
