"""The engine killed with SIGKILL at random moments while automation clients
change users, groups, rights, the server settings, the reply texts, the event
actions and a user's statistics, and FTP sessions upload and download. After
every kill:

  - each document (zorad.xml, zoradstat.xml, zoradreply.xml, zoradevent.xml)
    is whole and parses (Python's parser, and xmllint when installed);
  - each change is either in its document or not: the document holds the
    last acknowledged state or the one in flight, never a mix of the two
    (every change writes several values that must agree);
  - the statistics never fall behind a save the engine acknowledged;
  - the engine starts again on what is left (temporary files and the stale
    automation socket included), serves, and reports the state on disk.

The number of kills is $ZORA_CRASH_KILLS (default below, sized for CI);
$ZORA_CRASH_SEED replays a run (every failure names its seed).
"""

import ftplib
import io
import os
import random
import shutil
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

import pytest

from zora_automation import Answer, attached
from zora_engine import Engine, make_home, user_xml, wait_automation

KILLS = int(os.environ.get("ZORA_CRASH_KILLS", "50"))
SEED = int(os.environ.get("ZORA_CRASH_SEED", str(random.SystemRandom().randrange(1 << 32))))
# Each cycle lets the clients work for a random time in this range, then kills.
KILL_DELAY = (0.05, 0.8)
JOIN_TIMEOUT = 20.0

PASSWORD = "Secret1"
DOCUMENTS = ("zorad.xml", "zoradstat.xml", "zoradreply.xml", "zoradevent.xml")
RIGHTS = ("RLI", "RWLI", "RWDLI", "RWDALMI")
GROUP = "crew"
# Events no client of this test raises, so their programs never run.
QUIET_EVENTS = ("ondir_created", "ondir_deleted", "onfile_renamed", "onuser_sessiontimeout",
                "onuser_idleimeout")
EVENT_TYPES = ("ondir_created", "ondir_deleted", "onfile_deleted", "onfile_downloaded",
               "onfile_renamed", "onfile_uploaded", "onfile_uploadfailed", "onuser_login",
               "onuser_logout", "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect")
TOTALS = ("connections", "downloadfiles", "uploadfiles", "downloadbytes", "uploadbytes")
UPLOAD = bytes(range(256)) * 1024  # 256 KiB
DOWNLOAD_SIZE = 4 << 20

OK_TRUE = Answer(0, True, [])
OK_PUT = Answer(0, None, [])


def fail(message):
    pytest.fail(f"{message} (replay with ZORA_CRASH_SEED={SEED})", pytrace=False)


# --- the documents each revision k makes ---------------------------------------


def cfg_user(home, k):
    return user_xml("cfg", home, "{clear}" + PASSWORD, rights=RIGHTS[k % len(RIGHTS)],
                    extra=f"<maxconnections>{k}</maxconnections>\n<notes>rev {k}</notes>\n")


def reply_texts(k):
    return [f"r{k} text {n}" for n in range(3, 17)]


def reply_document(k, declaration=True):
    head = '<?xml version="1.0" ?>\r\n' if declaration else ""
    return head + "<zoradreply>\r\n" + "".join(f"<i>{t}</i>\r\n" for t in reply_texts(k)) + "</zoradreply>"


def event_command(k, event):
    return f"/bin/true e{k} {event}" if event in QUIET_EVENTS else ""


def event_document(k, declaration=True):
    head = '<?xml version="1.0"?>\r\n' if declaration else ""
    events = "".join(f'<event type="{e}">{event_command(k, e)}</event>\r\n' for e in EVENT_TYPES)
    return head + f"<zoradevent>\r\n<general>\r\n{events}</general>\r\n<advanced>\r\n</advanced>\r\n</zoradevent>"


def server_values(k):
    return {"maxconnections": str(1000 + k), "maxconns_perip": str(100 + k)}


_ROSTERS = [{}]


def roster(k):
    """The temporary users after the first |k| roster operations, as
    {name: group}. Operation j moves the newest user into the group or back
    out when j % 4 == 0; otherwise it adds t<j> while there are fewer than
    four, else deletes the oldest."""
    while len(_ROSTERS) <= k:
        j = len(_ROSTERS)
        users = dict(_ROSTERS[-1])
        if j % 4 == 0 and users:
            newest = max(users, key=lambda name: int(name[1:]))
            users[newest] = "" if users[newest] else GROUP
        elif len(users) < 4:
            users[f"t{j}"] = ""
        else:
            del users[min(users, key=lambda name: int(name[1:]))]
        _ROSTERS.append(users)
    return _ROSTERS[k]


def roster_operation(client, home, j):
    """Sends operation |j| of roster()."""
    before, after = roster(j - 1), roster(j)
    for name in after.keys() - before.keys():
        return client.call("AddUser", name, "", user_xml(name, home))
    for name in before.keys() - after.keys():
        return client.call("DeleteUser", name)
    for name, group in after.items():
        if before[name] != group:
            return client.call("ChangeUserGroup", name, group)
    raise AssertionError(f"roster operation {j} changes nothing")


# --- reading what is on disk ----------------------------------------------------


def parse_documents(home):
    """Every document parsed; fails when one is missing, empty, truncated or
    otherwise not well-formed."""
    trees = {}
    for name in DOCUMENTS:
        path = home / name
        if not path.exists():
            fail(f"{name} is gone")
        data = path.read_bytes()
        if not data:
            fail(f"{name} is empty")
        try:
            trees[name] = ET.fromstring(data)
        except ET.ParseError as error:
            fail(f"{name} does not parse ({error}); it ends with {data[-200:]!r}")
        if shutil.which("xmllint"):
            lint = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True, timeout=30)
            if lint.returncode != 0:
                fail(f"xmllint refuses {name}: {lint.stderr.decode(errors='replace')}")
    return trees


def read_disk(home):
    trees = parse_documents(home)
    try:
        return DiskState(trees)
    except (AttributeError, IndexError, KeyError, TypeError, ValueError) as error:
        fail(f"the documents lack what every revision writes: {error!r}")


def counter(parent, name):
    return (int(parent.findtext(name + "H")) << 32) | int(parent.findtext(name))


class DiskState:
    """What the documents hold, in the terms of the revisions above. Each
    field is a revision number (or None when the document holds none of
    them), so a document that mixes two revisions shows as None."""

    def __init__(self, trees):
        server = trees["zorad.xml"].find("server")
        self.cfg = self._cfg_revision(server)
        self.server = self._server_revision(server.find("server_conf"))
        self.users = self._users(server.find("users"))
        self.replies = self._reply_revision(trees["zoradreply.xml"])
        self.events = self._event_revision(trees["zoradevent.xml"])
        stat_server = trees["zoradstat.xml"].find("server")
        total = stat_server.find("server_stat/totalstat")
        self.totals = {name: counter(total, name) for name in TOTALS}
        self.user_stats = {u.get("name"): u for u in stat_server.find("users")}
        cfg_stat = self.user_stats.get("cfg")
        self.credit = 0 if cfg_stat is None else counter(cfg_stat, "currentcredit")
        xfer = self.user_stats.get("xfer")
        self.xfer = {} if xfer is None else {n: counter(xfer, n) for n in TOTALS}

    @staticmethod
    def _all_users(users):
        nogroup, *groups = list(users)
        for user in nogroup:
            yield user, ""
        for group in groups:
            own, *members = list(group)
            for user in members:
                yield user, own.get("name")

    def _cfg_revision(self, server):
        found = [u for u, _ in self._all_users(server.find("users")) if u.get("name") == "cfg"]
        if len(found) != 1:
            return None
        user = found[0]
        k = int(user.findtext("maxconnections"))
        rights = user.findtext("diraccess/access").split(",")[0]
        if user.findtext("notes") != f"rev {k}" or rights != RIGHTS[k % len(RIGHTS)]:
            return None
        return k

    @staticmethod
    def _server_revision(conf):
        k = int(conf.findtext("maxconnections")) - 1000
        return k if conf.findtext("maxconns_perip") == str(100 + k) else None

    def _users(self, users):
        return {u.get("name"): g for u, g in self._all_users(users) if u.get("name").startswith("t")}

    @staticmethod
    def _reply_revision(root):
        texts = [i.text or "" for i in root]
        k = int(texts[0].split()[0][1:])
        return k if texts == reply_texts(k) else None

    @staticmethod
    def _event_revision(root):
        general = {e.get("type"): (e.text or "") for e in root.find("general")}
        k = int(general[QUIET_EVENTS[0]].split()[1][1:])
        return k if general == {e: event_command(k, e) for e in EVENT_TYPES} else None


# --- the clients ------------------------------------------------------------------


class Worker(threading.Thread):
    """Runs |body|, which works until the engine is killed. An error before
    the kill is a failure of the test; after it, the end of the work."""

    def __init__(self, name, killed, body):
        super().__init__(name=name, daemon=True)
        self.killed = killed
        self.body = body
        self.error = None

    def run(self):
        try:
            self.body()
        except Exception as error:  # noqa: BLE001 - any error ends the worker
            if not self.killed.is_set():
                self.error = f"{self.name}: {error!r}"


class Revisions:
    """A sequence of changes made one at a time: |acked| is the last one the
    engine answered, |sent| the last one sent. After a kill the documents
    must hold one of the two."""

    def __init__(self, start):
        self.acked = self.sent = start

    def expected(self):
        return {self.acked, self.sent}


def revision_worker(name, killed, socket_path, revisions, change):
    def body():
        client = attached(socket_path)
        try:
            while not killed.is_set():
                k = revisions.acked + 1
                revisions.sent = k
                answer = change(client, k)
                if killed.is_set():
                    return
                if answer not in (OK_TRUE, OK_PUT):
                    raise AssertionError(f"revision {k} answered {answer}")
                revisions.acked = k
        finally:
            client.close()
    return Worker(name, killed, body)


def stat_worker(killed, socket_path, revisions, floor):
    """Sets cfg's credit to k and records the server totals read before that
    save: once it is acknowledged, zoradstat.xml holds at least those."""
    def body():
        client = attached(socket_path)
        try:
            while not killed.is_set():
                stat = client.call("GetServerStat")
                totals = stat.out[0]
                before = {name: (totals[13 + 2 * i] << 32) | totals[14 + 2 * i] for i, name in enumerate(TOTALS)}
                k = revisions.acked + 1
                revisions.sent = k
                answer = client.call("ChangeUserStat", "cfg", "currentcredit", k)
                if killed.is_set():
                    return
                if answer != OK_TRUE:
                    raise AssertionError(f"credit {k} answered {answer}")
                revisions.acked = k
                floor.clear()
                floor.update(before)
        finally:
            client.close()
    return Worker("statistics", killed, body)


def ftp_login(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=10)
    ftp.login("xfer", PASSWORD)
    return ftp


def uploader(killed, port):
    def body():
        with ftp_login(port) as ftp:
            n = 0
            while not killed.is_set():
                ftp.storbinary(f"STOR up{n % 4}.bin", io.BytesIO(UPLOAD))
                n += 1
    return Worker("uploads", killed, body)


def downloader(killed, port):
    def body():
        with ftp_login(port) as ftp:
            while not killed.is_set():
                ftp.retrbinary("RETR big.bin", lambda block: None, blocksize=1 << 16)
    return Worker("downloads", killed, body)


# --- the test ---------------------------------------------------------------------


def wait_for_socket(path, engine, timeout=20.0):
    if not wait_automation(path, timeout, engine.process):
        fail(f"the automation socket never answered:\n{engine.diagnostics()}")


def server_conf_text(client, k):
    """The running <server_conf> with the two limits of revision |k|."""
    text = client.get("serverConfig").result
    for name, value in server_values(k).items():
        start = text.index(f"<{name}>") + len(name) + 2
        text = text[:start] + value + text[text.index(f"</{name}>", start):]
    return text


class CrashRun:
    """One home folder, engines started on it one after another and killed."""

    def __init__(self, tmp_path, port):
        self.port = port
        self.xfer_home = tmp_path / "xfer"
        self.xfer_home.mkdir()
        (self.xfer_home / "big.bin").write_bytes(bytes(DOWNLOAD_SIZE))
        self.cfg_home = tmp_path / "cfg"
        self.cfg_home.mkdir()
        self.home = make_home(
            tmp_path / "home", port,
            users=[user_xml("xfer", self.xfer_home, "{clear}" + PASSWORD, rights="RWDALMI"),
                   cfg_user(self.cfg_home, 0)],
            server_conf=server_values(0),
            documents={"zoradreply.xml": reply_document(0), "zoradevent.xml": event_document(0)})
        zorad = self.home / "zorad.xml"
        group = f'<group name="{GROUP}">\n{user_xml(GROUP, self.cfg_home)}</group>\n'
        zorad.write_text(zorad.read_text().replace("</nogroup>\n", "</nogroup>\n" + group))
        zorad.chmod(0o600)  # saves must keep it so
        # One socket path for every engine, so each start finds the killed
        # one's socket file in its way.
        self.socket_folder = tempfile.mkdtemp(prefix="zora-")
        os.chmod(self.socket_folder, 0o755)
        self.socket_path = os.path.join(self.socket_folder, "run", "zorad.sock")
        self.engine = None
        self.disk = read_disk(self.home)
        self.roster_k = 0
        self.leftovers = 0

    def close(self):
        if self.engine is not None:
            self.engine.kill()
        shutil.rmtree(self.socket_folder, ignore_errors=True)

    def start(self, cycle):
        """Starts an engine on what the last kill left; it must serve the
        state on disk, and no temporary file of an interrupted save may stay."""
        self.engine = Engine(self.home, port=self.port, env={"ZORAD_AUTOMATION_SOCKET": self.socket_path})
        try:
            self.engine.start()
        except AssertionError as error:
            fail(f"cycle {cycle}: the engine does not start again: {error}")
        wait_for_socket(self.socket_path, self.engine)
        if leftover_temporaries(self.home):
            fail(f"cycle {cycle}: temporary files stay after the start: {leftover_temporaries(self.home)}")
        self.serves_disk_state(cycle)

    def serves_disk_state(self, cycle):
        disk = self.disk
        client = attached(self.socket_path)
        try:
            cfg = ET.fromstring(client.call("GetUserConfig", "cfg").result)
            assert cfg.findtext("notes") == f"rev {disk.cfg}", "cfg user"
            conf = ET.fromstring(client.get("serverConfig").result)
            assert conf.findtext("maxconnections") == str(1000 + disk.server), "server settings"
            replies = ET.fromstring(client.get("serverReplyConfig").result)
            assert [i.text for i in replies] == reply_texts(disk.replies), "reply texts"
            events = ET.fromstring(client.get("serverEventConfig").result)
            first = events.find("general")[0]
            assert (first.text or "") == event_command(disk.events, EVENT_TYPES[0]), "event actions"
            stat = client.call("GetUserStat", "cfg")
            assert (stat.out[0][2] << 32 | stat.out[0][3]) == disk.credit, "cfg credit"
            for name in disk.users:
                assert client.call("GetUserConfig", name).result, f"user {name}"
        except AssertionError as error:
            fail(f"cycle {cycle}: the engine does not serve what its documents hold: {error}")
        finally:
            client.close()

    def work_and_kill(self, cycle, delay):
        """Runs every client for |delay| seconds, kills the engine, and
        returns the revisions sent and acknowledged meanwhile."""
        killed = threading.Event()
        disk, path = self.disk, self.socket_path
        revisions = {what: Revisions(start) for what, start in (
            ("cfg", disk.cfg), ("server", disk.server), ("replies", disk.replies),
            ("events", disk.events), ("roster", self.roster_k), ("credit", disk.credit))}
        floor = {}
        workers = [
            revision_worker("user settings", killed, path, revisions["cfg"],
                            lambda c, k: c.call("SetUserConfig", "cfg", cfg_user(self.cfg_home, k))),
            revision_worker("server settings", killed, path, revisions["server"],
                            lambda c, k: c.put("serverConfig", server_conf_text(c, k))),
            revision_worker("reply texts", killed, path, revisions["replies"],
                            lambda c, k: c.put("serverReplyConfig", reply_document(k, declaration=False))),
            revision_worker("event actions", killed, path, revisions["events"],
                            lambda c, k: c.put("serverEventConfig", event_document(k, declaration=False))),
            revision_worker("users and groups", killed, path, revisions["roster"],
                            lambda c, k: roster_operation(c, self.cfg_home, k)),
            stat_worker(killed, path, revisions["credit"], floor),
            uploader(killed, self.port),
            downloader(killed, self.port),
        ]
        for worker in workers:
            worker.start()
        time.sleep(delay)
        killed.set()
        self.engine.kill()
        for worker in workers:
            worker.join(JOIN_TIMEOUT)
            if worker.is_alive():
                fail(f"cycle {cycle}: {worker.name} still runs after the kill")
        errors = [w.error for w in workers if w.error]
        if errors:
            fail(f"cycle {cycle}: clients failed before the kill: {errors}\n{self.engine.diagnostics()}")
        return revisions, floor

    def check_documents(self, cycle, revisions, floor):
        """Each document holds the acknowledged or the in-flight revision of
        each change, and the statistics did not fall back."""
        self.leftovers += len(leftover_temporaries(self.home))
        previous, disk = self.disk, read_disk(self.home)
        for what, found, where in (("cfg", disk.cfg, "the cfg user in zorad.xml"),
                                   ("server", disk.server, "the server settings in zorad.xml"),
                                   ("replies", disk.replies, "zoradreply.xml"),
                                   ("events", disk.events, "zoradevent.xml"),
                                   ("credit", disk.credit, "cfg's credit in zoradstat.xml")):
            if found not in revisions[what].expected():
                fail(f"cycle {cycle}: {where} holds revision {found}, "
                     f"expected one of {sorted(revisions[what].expected())}")
        roster_ops = revisions["roster"]
        self.roster_k = next((k for k in (roster_ops.sent, roster_ops.acked) if roster(k) == disk.users), None)
        if self.roster_k is None:
            fail(f"cycle {cycle}: users and groups in zorad.xml are {disk.users}, expected "
                 f"{roster(roster_ops.acked)} or {roster(roster_ops.sent)}")
        for name in TOTALS:
            if disk.totals[name] < max(previous.totals[name], floor.get(name, 0)):
                fail(f"cycle {cycle}: the server's total {name} fell to {disk.totals[name]} "
                     f"(was {previous.totals[name]}, an acknowledged save held {floor.get(name)})")
            if disk.xfer.get(name, 0) < previous.xfer.get(name, 0):
                fail(f"cycle {cycle}: xfer's {name} fell from {previous.xfer[name]} to {disk.xfer.get(name)}")
        mode = (self.home / "zorad.xml").stat().st_mode & 0o777
        if mode != 0o600:
            fail(f"cycle {cycle}: zorad.xml has mode {mode:o}")
        self.disk = disk

    def final_start(self):
        """A last engine on what the last kill left serves FTP and stops
        cleanly, leaving documents that parse."""
        self.start(KILLS)
        with ftp_login(self.port) as ftp:
            assert ftp.size("big.bin") == DOWNLOAD_SIZE
        assert self.engine.stop() == 0
        read_disk(self.home)


def leftover_temporaries(home):
    return sorted(p.name for p in home.iterdir() if ".tmp-" in p.name)


def test_documents_survive_sigkill_at_random_moments(tmp_path, port):
    print(f"crash-consistency: {KILLS} kills, ZORA_CRASH_SEED={SEED}")
    rng = random.Random(SEED)
    run = CrashRun(tmp_path, port)
    try:
        for cycle in range(KILLS):
            run.start(cycle)
            revisions, floor = run.work_and_kill(cycle, rng.uniform(*KILL_DELAY))
            run.check_documents(cycle, revisions, floor)
        run.final_start()
    finally:
        run.close()
    d = run.disk
    print(f"crash-consistency: {KILLS} kills passed; {run.leftovers} temporary files left by kills "
          f"(removed at the next start); revisions reached: user {d.cfg}, server {d.server}, "
          f"replies {d.replies}, events {d.events}, users and groups {run.roster_k}, credit {d.credit}")
