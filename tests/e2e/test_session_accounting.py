"""Session accounting end to end: a disk quota and ratio credit stop the
transfers that run out of them with their 426 replies, for ftplib and for
curl alike, and zoradstat.xml (saved through the automation interface and
at the stop) then holds what the sessions counted."""

import ftplib
import io
import os
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

from zora_automation import Answer, attached
from zora_engine import user_xml

PASSWORD = "Secret1"
QUOTA = 100000
SESSION_CREDIT = 300000
BIG = 600000  # more than a download sends before it asks for credit again
QUOTA_REPLY = "426 max disk quota reached"
CREDIT_REPLY = "426 no credit now, please upload files"


def ratio(method, download, upload, credit=0):
    return (f"<ratio><enable>1</enable><countmethod>{method}</countmethod>"
            f"<downloadratio>{download}</downloadratio><uploadratio>{upload}</uploadratio>"
            f"<initialcreditH>0</initialcreditH><initialcredit>{credit}</initialcredit></ratio>\n")


@pytest.fixture
def site(engine_home, start_engine, tmp_path):
    """quota may store QUOTA bytes; per starts every session with
    SESSION_CREDIT bytes of credit; all earns three bytes of lasting credit
    for every byte it uploads. per and all find big.bin at home."""
    homes = {name: tmp_path / name for name in ("quota", "per", "all")}
    for home in homes.values():
        home.mkdir()
    for name in ("per", "all"):
        (homes[name] / "big.bin").write_bytes(os.urandom(BIG))
    users = [
        user_xml("quota", homes["quota"], "{clear}" + PASSWORD, rights="RWDALMI",
                 extra=f"<diskquota><enable>1</enable><maxquota>{QUOTA}</maxquota></diskquota>\n"),
        user_xml("per", homes["per"], "{clear}" + PASSWORD, rights="RWDALMI",
                 extra=ratio("bytes_persession", 1, 1, SESSION_CREDIT)),
        user_xml("all", homes["all"], "{clear}" + PASSWORD, rights="RWDALMI",
                 extra=ratio("bytes_allsession", 3, 1)),
    ]
    engine = start_engine(engine_home(users=users))
    engine.homes = homes
    return engine


class FtplibClient:
    """One session per call, as curl has."""

    def __init__(self, port):
        self.port = port

    def _session(self, user):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=60)
        ftp.login(user, PASSWORD)
        return ftp

    def upload(self, user, name, data, before=()):
        """The final reply of storing |data| as |name| after the commands
        |before|."""
        with self._session(user) as ftp:
            for command in before:
                ftp.sendcmd(command)
            try:
                return ftp.storbinary(f"STOR {name}", io.BytesIO(data))
            except ftplib.error_temp as error:
                return str(error)

    def download(self, user, name):
        """(bytes received, final reply)."""
        with self._session(user) as ftp:
            received = bytearray()
            try:
                reply = ftp.retrbinary(f"RETR {name}", received.extend)
            except ftplib.error_temp as error:
                reply = str(error)
            return bytes(received), reply


class CurlClient:
    def __init__(self, port, folder):
        self.port = port
        self.folder = folder

    def _run(self, user, name, args):
        result = subprocess.run(
            ["curl", "-sS", "-v", "--max-time", "60", *args,
             f"ftp://{user}:{PASSWORD}@127.0.0.1:{self.port}/{name}"],
            capture_output=True, timeout=90, check=False)
        replies = [line[2:] for line in result.stderr.decode(errors="replace").splitlines()
                   if line.startswith("< ")]
        return replies[-1] if replies else result.stderr.decode(errors="replace")

    def upload(self, user, name, data, before=()):
        source = self.folder / "upload.bin"
        source.write_bytes(data)
        quoted = [arg for command in before for arg in ("-Q", command)]
        return self._run(user, name, [*quoted, "-T", str(source)])

    def download(self, user, name):
        target = self.folder / "download.bin"
        target.unlink(missing_ok=True)
        # Without the size, curl reads the transfer's final reply even when
        # the data ends early (with it, curl gives up at the short file).
        reply = self._run(user, name, ["--ignore-content-length", "-o", str(target)])
        return (target.read_bytes() if target.exists() else b""), reply


def counter(element, name):
    """A 64-bit counter of an engine document: its high and low elements."""
    return (int(element.findtext(name + "H")) << 32) | int(element.findtext(name))


def read_stats(home):
    root = ElementTree.parse(home / "zoradstat.xml").getroot()
    server = root.find("server")
    total = server.find("server_stat/totalstat")
    names = ("downloadfiles", "uploadfiles", "downloadbytes", "uploadbytes")
    stats = {"server": {name: counter(total, name) for name in names}}
    for user in server.find("users"):
        stats[user.get("name")] = {name: counter(user, name) for name in names + ("currentquota", "currentcredit")}
    return stats


@pytest.mark.parametrize("kind", ["ftplib", "curl"])
def test_quota_and_credit_stop_transfers_and_the_statistics_keep_the_counts(site, tmp_path, kind):
    client = FtplibClient(site.port) if kind == "ftplib" else CurlClient(site.port, tmp_path)

    # The disk quota: what fits is stored, the upload that would pass the
    # limit stops, and a deletion gives its room back. The uploads are
    # small, so that every client has sent all its data before the refusal.
    assert client.upload("quota", "a.bin", os.urandom(90000)).startswith("226 ")
    assert client.upload("quota", "b.bin", os.urandom(20000)) == QUOTA_REPLY
    assert client.upload("quota", "c.bin", os.urandom(20000), before=["DELE a.bin"]).startswith("226 ")
    partial = (site.homes["quota"] / "b.bin").stat().st_size
    assert partial <= QUOTA - 90000  # only what fitted was written
    assert (site.homes["quota"] / "c.bin").stat().st_size == 20000

    # Credit for this session only: the blocks that fit in it are sent, the
    # first that does not is refused.
    data, reply = client.download("per", "big.bin")
    assert reply == CREDIT_REPLY
    assert 0 < len(data) <= SESSION_CREDIT
    assert data == (site.homes["per"] / "big.bin").read_bytes()[:len(data)]
    spent_per = len(data)

    # Lasting credit: none at first, three bytes for every byte uploaded.
    data, reply = client.download("all", "big.bin")
    assert (data, reply) == (b"", CREDIT_REPLY)
    assert client.upload("all", "earned.bin", os.urandom(100000)).startswith("226 ")
    data, reply = client.download("all", "big.bin")
    assert reply == CREDIT_REPLY
    assert 0 < len(data) <= 3 * 100000
    assert data == (site.homes["all"] / "big.bin").read_bytes()[:len(data)]
    spent_all = len(data)

    expected = {
        "server": {"downloadfiles": 0, "uploadfiles": 3, "downloadbytes": spent_per + spent_all,
                   "uploadbytes": 90000 + partial + 20000 + 100000},
        "quota": {"downloadfiles": 0, "uploadfiles": 2, "downloadbytes": 0, "uploadbytes": 90000 + partial + 20000,
                  "currentquota": partial + 20000, "currentcredit": 0},
        "per": {"downloadfiles": 0, "uploadfiles": 0, "downloadbytes": spent_per, "uploadbytes": 0,
                "currentquota": 0, "currentcredit": 0},
        "all": {"downloadfiles": 0, "uploadfiles": 1, "downloadbytes": spent_all, "uploadbytes": 100000,
                "currentquota": 0, "currentcredit": 3 * 100000 - spent_all},
        "anonymous": dict.fromkeys(("downloadfiles", "uploadfiles", "downloadbytes", "uploadbytes",
                                    "currentquota", "currentcredit"), 0),
    }
    automation = attached(site.env["ZORAD_AUTOMATION_SOCKET"])
    assert automation.call("SaveServerStat") == Answer(0, True, [])
    automation.close()
    assert read_stats(site.home) == expected
    assert site.stop() == 0
    assert read_stats(site.home) == expected
