#!/usr/bin/env python3
"""The administration program against a site of many accounts, under Xvfb
with openbox.

    python3 bench/accounts_scale_program.py [--users 10000] [--groups 500] [--build build]

measure_program(engine_home, socket_path) times the program against an
engine that already runs on |engine_home| (automation socket |socket_path|)
and returns its figures:

- through zora_admin_driver's scenario "accounts-bench" (the real main
  window and sheets, on the X display): the window on the screen with its
  loop turning, the configuration tree filled, the longest the window went
  without answering until then, peak memory, each keystroke of the find
  (typing a user's name and erasing it, until the tree has painted), and a
  user's sheet opened from the tree and saved (median of three);
- zoraserver itself, started as a user starts it: when its window is
  mapped, and its peak memory once it has gone quiet.

Run alone, it makes a document of --users users (each with five folder
rights and a virtual folder) and --groups groups, starts an engine on it
and prints the figures.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from xvfb import start_xvfb  # noqa: E402

SETTINGS = ("<?xml version=\"1.0\"?>\n<tovakadmin>\n<firstrun>0</firstrun>\n"
            "<stopserveronexit>0</stopserveronexit>\n</tovakadmin>\n")
DRIVER_TIMEOUT = 900.0


def _build(build):
    return Path(build or os.environ.get("ZORA_BUILD") or ROOT / "build")


class _Display:
    """Xvfb of one size with openbox managing its windows."""

    def __init__(self, width, height):
        self.server, self.name = start_xvfb(width, height)
        self.manager = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def env(self, extra=None):
        env = {**os.environ, "DISPLAY": self.name, "QT_QPA_PLATFORM": "xcb", **(extra or {})}
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def close(self):
        for process in (self.manager, self.server):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def _accounts(engine_home):
    """(users, groups) named in the engine's zorad.xml."""
    root = ElementTree.parse(Path(engine_home) / "zorad.xml").getroot()
    users, groups = [], []
    for server in root.iter("server"):
        for holder in server.find("users"):
            members = list(holder.iter("user"))
            if holder.tag == "group" and members:
                groups.append(members[0].get("name"))
                members = members[1:]
            users += [member.get("name") for member in members]
    return users, groups


def _status(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def _cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def _driver_figures(build, display, engine_home, socket_path, users, groups, folder):
    admin = Path(folder) / "driver-admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    report = Path(folder) / "accounts-bench.json"
    ordered = sorted(users)
    find = ordered[-1]
    sheet_user = ordered[len(ordered) // 2]
    done = subprocess.run([str(build / "tests" / "e2e" / "zora_admin_driver"), "accounts-bench", str(admin),
                           str(socket_path), str(len(users) + len(groups) + 1), find, sheet_user, str(report)],
                          env=display.env(), capture_output=True, text=True, timeout=DRIVER_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError("accounts-bench failed:\n" + done.stdout + done.stderr)
    figures = json.loads(report.read_text())
    figures["find_typed"] = find
    return figures


def _program_figures(build, display, socket_path, folder):
    admin = Path(folder) / "program-admin"
    admin.mkdir()
    (admin / "tovakadmin.xml").write_text(SETTINGS)
    began = time.monotonic()
    program = subprocess.Popen([str(build / "admin" / "zoraserver"), "--home", str(admin)],
                               env=display.env({"ZORAD_AUTOMATION_SOCKET": str(socket_path)}),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    figures = {}
    try:
        deadline = began + DRIVER_TIMEOUT
        while time.monotonic() < deadline and program.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)],
                                   env=display.env(), capture_output=True, text=True)
            if found.stdout.strip():
                figures["program_window_mapped_s"] = round(time.monotonic() - began, 2)
                break
            time.sleep(0.05)
        # Quiet: no processor time used for a second.
        last, quiet_since = -1, time.monotonic()
        while time.monotonic() < deadline and program.poll() is None:
            ticks = _cpu_ticks(program.pid)
            if ticks != last:
                last, quiet_since = ticks, time.monotonic()
            elif time.monotonic() - quiet_since >= 1.0:
                break
            time.sleep(0.1)
        figures["program_quiet_s"] = round(quiet_since - began, 2)
        figures["program_peak_rss_mib"] = round(_status(program.pid, "VmHWM") / 1024, 1)
    finally:
        program.terminate()
        try:
            program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    return figures


def measure_program(engine_home, socket_path, build=None):
    """The administration program's figures against the running engine of
    |engine_home| (see the module's text); times in seconds or
    milliseconds as their names say, memory in MiB."""
    build = _build(build)
    users, groups = _accounts(engine_home)
    display = _Display(1024, 768)
    try:
        with tempfile.TemporaryDirectory(prefix="zora-program-") as folder:
            figures = {"users": len(users), "groups": len(groups)}
            figures.update(_driver_figures(build, display, engine_home, socket_path, users, groups, folder))
            figures.update(_program_figures(build, display, socket_path, folder))
            figures["load_average"] = round(os.getloadavg()[0], 1)
            return figures
    finally:
        display.close()


# ---------------------------------------------------------------- alone

def _user_element(name, home, shared):
    rights = [f"RWDALMI,{home}", f"RL,{shared}/docs", f"RLI,{shared}/pub", f"RWAL,{shared}/upload",
              f"RLI,{shared}/common"]
    access = "".join(f"<access>{entry}</access>\n" for entry in rights)
    return (
        f'<user name="{name}">\n<enable>1</enable>\n<explicit_ssl_logintype>both</explicit_ssl_logintype>\n'
        f"<password>{{clear}}pw-{name}</password>\n<changepassword>0</changepassword>\n<homedir>{home}</homedir>\n"
        "<maxdownloadspeed>0</maxdownloadspeed>\n<maxuploadspeed>0</maxuploadspeed>\n"
        "<maxftpcmdlength>0</maxftpcmdlength>\n<maxconnections>0</maxconnections>\n"
        "<maxconns_perip>0</maxconns_perip>\n"
        "<maxuploadfilesizeH>0</maxuploadfilesizeH><maxuploadfilesize>0</maxuploadfilesize>\n"
        "<sessiontimeout>0</sessiontimeout>\n<hidehiddenfile>1</hidehiddenfile>\n"
        "<delpartialfile>0</delpartialfile>\n<welcomefile></welcomefile>\n"
        "<autodelete>\n<enable>0</enable>\n<autodeletetime>2000-01-01T00:00:00</autodeletetime>\n</autodelete>\n"
        f"<diraccess>\n{access}</diraccess>\n"
        "<ipaccess>\n<deny_nomatch>0</deny_nomatch>\n</ipaccess>\n"
        "<idle>\n<timeout>300</timeout>\n<nofiletransfer>0</nofiletransfer>\n<nochangedir>0</nochangedir>\n"
        "<idlecommand></idlecommand>\n</idle>\n"
        f"<virtualdir>\n<vdir>\n<realpath>{shared}/common</realpath>\n<mappedtopath>{home}</mappedtopath>\n"
        "<virtualname>common</virtualname>\n<visibleinlist>1</visibleinlist>\n<showaslink>0</showaslink>\n"
        "</vdir>\n</virtualdir>\n"
        "<virtuallink>\n<resolvelinkfile>0</resolvelinkfile>\n</virtuallink>\n"
        "<uploadaccess>\n<allow_nomatch>1</allow_nomatch>\n</uploadaccess>\n"
        "<ratio>\n<enable>0</enable>\n<countmethod>bytes_persession</countmethod>\n"
        "<downloadratio>1</downloadratio>\n<uploadratio>1</uploadratio>\n"
        "<initialcreditH>0</initialcreditH><initialcredit>1048576</initialcredit>\n</ratio>\n"
        "<diskquota>\n<enable>0</enable>\n<maxquotaH>0</maxquotaH><maxquota>0</maxquota>\n</diskquota>\n"
        "<notes></notes>\n</user>\n")


def make_site(folder, port, users, groups):
    """An engine home under |folder| whose zorad.xml holds |users| users
    (a fifth without a group, the rest spread over |groups| groups), each
    with a home folder of its own, five folder rights and a virtual folder
    on folders they share. Returns the home's Path."""
    import zora_engine

    folder = Path(folder)
    shared = folder / "site" / "shared"
    for sub in ("docs", "pub", "upload", "common"):
        (shared / sub).mkdir(parents=True, exist_ok=True)
    homes = folder / "site" / "home"
    homes.mkdir(parents=True, exist_ok=True)
    ungrouped = users // 5 if groups else users
    elements = []
    for index in range(users):
        name = f"user{index:05d}"
        (homes / name).mkdir(exist_ok=True)
        elements.append(_user_element(name, homes / name, shared))
    text = zora_engine.render_config(port, folder / "site" / "ftp", elements[:ungrouped])
    grouped = elements[ungrouped:]
    group_texts = []
    for index in range(groups):
        members = grouped[index::groups]
        group_texts.append("<group>\n" + _user_element(f"group{index:03d}", homes, shared) + "".join(members)
                           + "</group>\n")
    text = text.replace("</nogroup>", "</nogroup>\n" + "".join(group_texts))
    home = folder / "engine"
    zora_engine.make_home(home, port, documents={"zorad.xml": text})
    return home


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--users", type=int, default=10000)
    parser.add_argument("--groups", type=int, default=500)
    parser.add_argument("--build", default=None)
    options = parser.parse_args()
    build = _build(options.build)
    os.environ.setdefault("ZORADSVC", str(build / "engine" / "zoradsvc"))
    import zora_engine

    with tempfile.TemporaryDirectory(prefix="zora-accounts-") as folder:
        os.chmod(folder, 0o755)
        port = zora_engine.free_port()
        home = make_site(folder, port, options.users, options.groups)
        print(f"zorad.xml: {(home / 'zorad.xml').stat().st_size / 1e6:.1f} MB", flush=True)
        socket_path = Path(folder) / "run" / "zorad.sock"
        engine = zora_engine.Engine(home, port, env={"ZORAD_AUTOMATION_SOCKET": str(socket_path)},
                                    own_session=True)
        began = time.monotonic()
        engine.start()
        print(f"engine answers after {time.monotonic() - began:.1f} s", flush=True)
        try:
            figures = measure_program(home, socket_path, build)
        finally:
            engine.stop()
    for name, value in figures.items():
        print(f"{name}: {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
