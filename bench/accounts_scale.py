#!/usr/bin/env python3
"""A site of many accounts against the same engine with few, in one run:
generates a zorad.xml of --users users in --groups groups, each user with
five folder rights and a virtual folder (written by hand: only the
elements a person would write), and the same document with --small users,
runs the engine on each and prints every figure with its ratio to the small
site:

  - zorad.xml as written by hand, and after the engine's first save
  - engine start until FTP and the automation socket answer
  - engine memory at start, after the first save, and at its peak
  - one change each of SetUserConfig, AddUser, ChangeUserName, DeleteUser
    (the median of --rounds, each answered by the engine), and the
    engine's processor time per change (on a loaded machine the wall time
    is mostly waiting for a processor)
  - get serverSetting (the program's first read), and its processor time
  - FTP login + NLST while changes are saved one after another, against
    the same with no change running (median and worst)
  - one login (median)

    python3 bench/accounts_scale.py [--users 10000] [--groups 500] [--small 10]
                                    [--rounds 5] [--build build] [--program]

--program also runs the administration program's figures on each site
(measure_program of bench/accounts_scale_program.py). The engines run on temporary homes on free loopback ports and are
stopped with SIGTERM. The folders of the site are made under the same
temporary folder, so every configured path exists.
"""

import argparse
import ftplib
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_automation  # noqa: E402
import zora_engine  # noqa: E402

PROGRAM_HOOK = Path(__file__).resolve().parent / "accounts_scale_program.py"


# --- The site ------------------------------------------------------------------

def user_name(index):
    return f"user{index:05d}"


def group_name(index):
    return f"group{index:03d}"


def account_xml(name, site, home, group, notes=""):
    """A <user> element as a person writes one: what differs from the
    defaults, five folder rights and a virtual folder."""
    return (
        f'<user name="{name}">\n'
        "<enable>1</enable>\n"
        f"<password>{{clear}}pw-{name}</password>\n"
        f"<homedir>{home}</homedir>\n"
        "<diraccess>\n"
        "<access>RWDALMVI,$(HOME)</access>\n"
        "<access>RLI,$(HOME)/public</access>\n"
        f"<access>RLI,{site}/pub</access>\n"
        f"<access>RWALMI,{site}/incoming</access>\n"
        f"<access>RLI,{site}/groups/{group}</access>\n"
        "</diraccess>\n"
        "<virtualdir>\n<vdir>\n"
        f"<realpath>{site}/groups/{group}</realpath>\n<mappedtopath>/</mappedtopath>\n"
        "<virtualname>team</virtualname>\n</vdir>\n</virtualdir>\n"
        + (f"<notes>{notes}</notes>\n" if notes else "")
        + "</user>\n")


def group_xml(name, site):
    return (
        f'<user name="{name}">\n<enable>1</enable>\n'
        f"<diraccess>\n<access>RLI,{site}/groups/{name}</access>\n</diraccess>\n"
        "</user>\n")


def make_site(folder, users, groups, port):
    """The folders of the site and the engine's home; returns (home, site)."""
    site = Path(folder) / "site"
    for name in ("pub", "incoming"):
        (site / name).mkdir(parents=True)
    for g in range(groups):
        (site / "groups" / group_name(g)).mkdir(parents=True)
    members = {g: [] for g in range(groups)}
    for u in range(users):
        home = site / "home" / user_name(u)
        (home / "public").mkdir(parents=True)
        members[u % groups].append(u)
    text_groups = []
    for g in range(groups):
        body = [group_xml(group_name(g), site)]
        body += [account_xml(user_name(u), site, site / "home" / user_name(u), group_name(g)) for u in members[g]]
        text_groups.append(f'<group name="{group_name(g)}">\n' + "".join(body) + "</group>\n")
    home = zora_engine.make_home(
        Path(folder) / "engine", port,
        server_conf={"maxconnections": "0", "maxconns_perip": "0", "logintimeout": "0"})
    config = home / "zorad.xml"
    config.write_text(config.read_text().replace("</nogroup>", "</nogroup>\n" + "".join(text_groups), 1))
    return home, site


# --- Measuring -------------------------------------------------------------------

def proc_status_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"no {field}")


def cpu_seconds(pid):
    """The processor time |pid| has used (user and system), in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(work):
    started = time.monotonic()
    result = work()
    return time.monotonic() - started, result


def expect_true(answer, what):
    if answer.hr != 0 or answer.result is not True:
        raise RuntimeError(f"{what} answered {answer}")


class FtpProbe:
    """Logs in and lists the home over and over on a thread of its own,
    keeping how long each round took."""

    def __init__(self, port, user):
        self.port, self.user = port, user
        self.rounds = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def one_round(self):
        started = time.monotonic()
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", self.port, timeout=30)
            ftp.login(self.user, f"pw-{self.user}")
            ftp.nlst()
        return time.monotonic() - started

    def _run(self):
        while not self._stop.is_set():
            self.rounds.append(self.one_round())

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(60)


def login_seconds(port, user):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", port, timeout=30)
        started = time.monotonic()
        ftp.login(user, f"pw-{user}")
        return time.monotonic() - started


def measure_site(users, groups, rounds, program):
    figures = {}
    with tempfile.TemporaryDirectory(prefix="zora-accounts-") as folder:
        port = zora_engine.free_port()
        home, site = make_site(folder, users, groups, port)
        config = home / "zorad.xml"
        figures["zorad.xml by hand (MB)"] = config.stat().st_size / 1e6

        engine = zora_engine.Engine(home, port=port, own_session=True)
        figures["engine start (s)"], _ = timed(engine.start)
        try:
            pid = engine.process.pid
            time.sleep(0.5)
            figures["memory at start (MB)"] = proc_status_kib(pid, "VmRSS") / 1024
            client = zora_automation.attached(engine.automation_socket)
            client.timeout = 600

            probe_user = user_name(users - 1)
            figures["login (ms)"] = 1000 * statistics.median(login_seconds(port, probe_user) for _ in range(20))
            idle_probe = FtpProbe(port, probe_user)
            idle = [idle_probe.one_round() for _ in range(35)][5:]

            changes = {name: [] for name in ("SetUserConfig", "AddUser", "ChangeUserName", "DeleteUser")}
            target = user_name(0)
            spent = [0.0]

            def timed_change(work):
                # The engine's processor time beside the wall time: the wall
                # time of a loaded machine is mostly waiting for a processor.
                before = cpu_seconds(pid)
                seconds, answer = timed(work)
                spent[0] += cpu_seconds(pid) - before
                return seconds, answer

            def change_round(i):
                text = account_xml(target, site, site / "home" / target, group_name(0), notes=f"round {i}")
                seconds, answer = timed_change(lambda: client.call("SetUserConfig", target, text))
                expect_true(answer, "SetUserConfig")
                changes["SetUserConfig"].append(seconds)
                added = f"added{i:04d}"
                text = account_xml(added, site, site / "home" / target, group_name(groups - 1))
                seconds, answer = timed_change(lambda: client.call("AddUser", added, group_name(groups - 1), text))
                expect_true(answer, "AddUser")
                changes["AddUser"].append(seconds)
                renamed = f"renamed{i:04d}"
                seconds, answer = timed_change(lambda: client.call("ChangeUserName", added, renamed))
                expect_true(answer, "ChangeUserName")
                changes["ChangeUserName"].append(seconds)
                seconds, answer = timed_change(lambda: client.call("DeleteUser", renamed))
                expect_true(answer, "DeleteUser")
                changes["DeleteUser"].append(seconds)

            change_round(0)
            figures["zorad.xml after the first save (MB)"] = config.stat().st_size / 1e6
            figures["memory after the first save (MB)"] = proc_status_kib(pid, "VmRSS") / 1024
            for values in changes.values():
                values.clear()
            spent[0] = 0.0
            for i in range(1, rounds + 1):
                change_round(i)
            for name, values in changes.items():
                figures[f"{name} (ms)"] = 1000 * statistics.median(values)
            figures["one change, engine processor time (ms)"] = 1000 * spent[0] / (4 * rounds)

            reads = []
            read_cpu = []
            for _ in range(3):
                before = cpu_seconds(pid)
                seconds, answer = timed(lambda: client.get("serverSetting"))
                read_cpu.append(cpu_seconds(pid) - before)
                if answer.hr != 0 or not answer.result:
                    raise RuntimeError("get serverSetting failed")
                reads.append(seconds)
            figures["get serverSetting (ms)"] = 1000 * statistics.median(reads)
            figures["get serverSetting, engine processor time (ms)"] = 1000 * statistics.median(read_cpu)

            with FtpProbe(port, probe_user) as probe:
                i = rounds + 1
                while len(probe.rounds) < 30:
                    change_round(i)
                    i += 1
            busy = probe.rounds
            figures["login+NLST idle, median (ms)"] = 1000 * statistics.median(idle)
            figures["login+NLST idle, worst (ms)"] = 1000 * max(idle)
            figures["login+NLST during saves, median (ms)"] = 1000 * statistics.median(busy)
            figures["login+NLST during saves, worst (ms)"] = 1000 * max(busy)
            figures["memory peak (MB)"] = proc_status_kib(pid, "VmHWM") / 1024
            client.close()

            if program is not None:
                try:
                    for name, value in program(str(home), engine.automation_socket).items():
                        figures[f"program: {name}"] = value
                except RuntimeError as failure:
                    # The engine's figures stand; the program's failure is
                    # one of them, in its own words.
                    figures["program: failed"] = " / ".join(
                        line for line in str(failure).splitlines()[1:] if line and "XDG_RUNTIME_DIR" not in line)
        finally:
            engine.stop()
    return figures


def load_program_hook():
    sys.path.insert(0, str(PROGRAM_HOOK.parent))
    from accounts_scale_program import measure_program
    return measure_program


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--users", type=int, default=10000)
    parser.add_argument("--groups", type=int, default=500)
    parser.add_argument("--small", type=int, default=10, help="users of the small site (one group)")
    parser.add_argument("--rounds", type=int, default=5, help="changes of each kind measured")
    parser.add_argument("--build", default="build", help="CMake build folder holding zoradsvc")
    parser.add_argument("--program", action="store_true", help="also the administration program's figures")
    args = parser.parse_args()

    os.environ.setdefault("ZORADSVC", str(ROOT / args.build / "engine" / "zoradsvc"))
    os.environ.setdefault("ZORA_BUILD", str(ROOT / args.build))
    program = load_program_hook() if args.program else None
    small = measure_site(args.small, 1, args.rounds, program)
    large = measure_site(args.users, args.groups, args.rounds, program)

    print(f"load average: {' '.join(f'{x:.1f}' for x in os.getloadavg())}  ({os.cpu_count()} cores)")
    print(f"{'measured':42} {args.small:>10} {args.users:>10}   ratio")
    for name, value in large.items():
        few = small.get(name)
        numbers = isinstance(value, (int, float)) and isinstance(few, (int, float))
        ratio = f"{value / few:7.1f}" if numbers and few else "      -"
        print(f"{name:42} {shown(few)} {shown(value)}   {ratio}")


def shown(value):
    """A figure in its column: numbers with two decimals, a series (the
    find's time per keystroke) as its numbers, anything else as it is."""
    if value is None:
        return f"{'-':>10}"
    if isinstance(value, (int, float)):
        return f"{value:10.2f}"
    if isinstance(value, (list, tuple)):
        return " ".join(shown(item).strip() for item in value)
    return f"{value!s:>10}"


if __name__ == "__main__":
    main()
