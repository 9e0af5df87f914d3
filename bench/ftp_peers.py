"""The engine's peers in the benchmarks: vsftpd, ProFTPD and Pure-FTPd from
Debian, each serving a tree to anonymous on a loopback port, for downloads
only, in the foreground, with what would slow it for nothing on loopback
(name lookups, per-login delays, transfer logs) turned off as an operator
who tunes for speed would. Each peer's configuration is printed by the
benchmark that starts it (Peer.describe).

Installing: the three Debian packages conflict with one another (each
provides ftp-server), so a peer that is not installed on the machine is
taken from its package unpacked into a cache folder (apt-get download,
dpkg-deb -x; as root), with the libraries it needs installed from Debian
(they conflict with nothing). An installed one is used as it is. Nothing is
started on install: the packages' daemons are never run as services here,
and every peer started is stopped by its benchmark.

Pure-FTPd serves anonymous from the home folder of the system account
"ftp", and vsftpd goes there first: they run in a mount namespace of their
own over a copy of /etc whose passwd names the tree as that home
(with_ftp_home), so the machine's accounts stay as they are."""

import os
import shutil
import subprocess
from pathlib import Path

import zora_engine

CACHE = Path(os.environ.get("ZORA_BENCH_PEERS", "/var/cache/zora-bench-peers"))

# Passive ports: 5,000 for the engine (set by peers.py) and vsftpd,
# disjoint. Binding a listener costs the kernel a look at every connection
# of its port still waiting out its close, so a narrow range makes every
# PASV dearer the faster a server serves. ProFTPD and Pure-FTPd are given
# none (the kernel's choice, from its ephemeral ports): within a range
# they refuse PASV ("Address already in use", "Unable to identify the
# local data socket") once the ports of the connections before are all
# waiting out their close.
PASSIVE_PORTS = {"zoradsvc": (36000, 40999), "vsftpd": (41000, 45999)}


def _apt(*arguments):
    subprocess.run(["apt-get", *arguments], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})


def _unpacked(package):
    """The root of |package| unpacked into the cache, with the shared
    libraries its programs lack installed from Debian."""
    root = CACHE / package
    if not (root / ".unpacked").exists():
        CACHE.mkdir(parents=True, exist_ok=True)
        for old in CACHE.glob(f"{package}_*.deb"):
            old.unlink()
        subprocess.run(["apt-get", "-o", "APT::Sandbox::User=root", "download", package], cwd=CACHE, check=True, stdout=subprocess.DEVNULL)
        deb = next(CACHE.glob(f"{package}_*.deb"))
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        (root / ".unpacked").write_text(deb.name)
    return root


# The libraries the unpacked programs of Debian 12 need beyond a minimal
# machine, by package.
LIBRARIES = {
    "proftpd-core": ["libmemcached11", "libmemcachedutil2", "libpcre2-posix3", "libhiredis0.14"],
    "pure-ftpd": ["libsodium23"],
    "vsftpd": ["libwrap0"],
}


def program(package, installed):
    """The path of a peer's program: |installed| when the machine has it,
    else the one of |package| unpacked into the cache."""
    if Path(installed).exists():
        return Path(installed)
    if os.geteuid() != 0:
        raise RuntimeError(f"{installed} is missing and only root may fetch {package}")
    root = _unpacked(package)
    found = root / Path(installed).relative_to("/")
    if subprocess.run(["ldd", str(found)], capture_output=True, text=True).stdout.count("not found"):
        _apt("install", "-y", "-q", *LIBRARIES.get(package, []))
    return found


def proftpd_modules():
    """The folder of ProFTPD's loadable modules with mod_tls in it (its
    package is proftpd-mod-crypto)."""
    for folder in (Path("/usr/lib/proftpd"), _unpacked("proftpd-mod-crypto") / "usr/lib/proftpd"):
        if (folder / "mod_tls.so").exists():
            return folder
    raise RuntimeError("mod_tls.so not found")


class Peer:
    """One peer server process; |conf| is what it was started with."""

    def __init__(self, name, port, process, conf):
        self.name, self.port, self.process, self.conf = name, port, process, conf

    @property
    def pid(self):
        return self.process.pid

    def describe(self):
        return f"{self.name} on 127.0.0.1:{self.port}: {self.conf}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


def _started(name, port, command, conf, **popen):
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, **popen)
    if not zora_engine.wait_listening(port, 15, process):
        process.kill()
        raise RuntimeError(f"{name} did not start: {' '.join(map(str, command))}")
    return Peer(name, port, process, conf)


def start_proftpd(tree, port, folder, tls=None):
    """ProFTPD standalone on 127.0.0.1:|port|, anonymous on |tree| (as
    nobody); |tls| a (certificate, key) pair for explicit FTPS."""
    binary = program("proftpd-core", "/usr/sbin/proftpd")
    folder = Path(folder)
    lines = [
        'ServerName "bench"', "ServerType standalone", "DefaultServer on", f"Port {port}",
        "DefaultAddress 127.0.0.1", "SocketBindTight on", "UseIPv6 off", "User nobody", "Group nogroup",
        "MaxInstances none", "MaxClientsPerHost none", "MaxLoginAttempts 100",
        "UseReverseDNS off", "DelayEngine off", "UseSendfile on",
        "WtmpLog off", "TransferLog none", "SystemLog none", "UseFtpUsers off", "RequireValidShell off",
        f"ScoreboardFile {folder}/proftpd.scoreboard",
        f"PidFile {folder}/proftpd.pid", "AuthOrder mod_auth_unix.c",
        f"<Anonymous {tree}>", "User nobody", "Group nogroup", "UserAlias anonymous nobody",
        "AnonRequirePassword off", "<Limit WRITE>", "DenyAll", "</Limit>", "</Anonymous>",
    ]
    if tls:
        crt, key = tls
        lines[0:0] = [f"ModulePath {proftpd_modules()}", "LoadModule mod_tls.c"]
        lines += ["<IfModule mod_tls.c>", "TLSEngine on", "TLSRequired off", "TLSProtocol TLSv1.2 TLSv1.3",
                  f"TLSRSACertificateFile {crt}", f"TLSRSACertificateKeyFile {key}", "TLSVerifyClient off",
                  "TLSOptions NoSessionReuseRequired", "TLSRenegotiate none", "</IfModule>"]
    conf = folder / "proftpd.conf"
    conf.write_text("\n".join(lines) + "\n")
    return _started("proftpd", port, [binary, "-n", "-q", "-c", conf], f"{binary} -n -c {conf}:\n    "
                    + "\n    ".join(lines))


def with_ftp_home(tree, folder, command):
    """|command| run where the system account "ftp" has |tree| as its home
    (the anonymous root of Pure-FTPd, and vsftpd's first stop): in a mount
    namespace of its own, over a copy of /etc whose passwd says so, so that
    the machine's accounts stay as they are. The whole folder is mounted,
    not the file: a file mounted over is dropped from the namespace as soon
    as the machine's passwd is replaced (useradd renames a new one over
    it)."""
    etc = Path(folder) / "etc"
    if not etc.exists():
        subprocess.run(["cp", "-a", "/etc", str(etc)], check=True)
    kept = [line for line in Path("/etc/passwd").read_text().splitlines() if not line.startswith("ftp:")]
    (etc / "passwd").write_text("\n".join(kept + [f"ftp:x:65534:65534:bench:{tree}:/usr/sbin/nologin"]) + "\n")
    script = f"mount --bind {etc} /etc && exec " + " ".join(map(str, command))
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script]


def start_pureftpd(tree, port, folder, tls=None):
    """Pure-FTPd on 127.0.0.1:|port|, anonymous only on |tree|; |tls| the
    path of a PEM holding the key and the certificate, for explicit FTPS
    (clear connections accepted too)."""
    binary = program("pure-ftpd", "/usr/sbin/pure-ftpd")
    arguments = ["-S", f"127.0.0.1,{port}", "-e", "-i", "-A", "-H", "-4", "-c", "1000", "-C", "1000",
                 "-m", "1000", "-f", "none", "-I", "15"]
    if tls:
        arguments += ["-Y", "1", "-2", str(tls)]
    command = [binary, *arguments]
    return _started("pure-ftpd", port, with_ftp_home(tree, folder, command),
                    " ".join(map(str, command)) + f" (where the account ftp has the home {tree})")


def start_vsftpd_peer(tree, port, folder, tls=None):
    """vsftpd as vsftpd_peer.py starts it; |tls| a (certificate, key) pair."""
    from vsftpd_peer import TLS_CONF, start_vsftpd
    extra = TLS_CONF.format(crt=tls[0], key=tls[1]) if tls else ""
    process = start_vsftpd(tree, port, folder, extra_conf=extra, passive=PASSIVE_PORTS["vsftpd"])
    return Peer("vsftpd", port, process, f"{folder / 'vsftpd.conf'}:\n    "
                + (Path(folder) / "vsftpd.conf").read_text().strip().replace("\n", "\n    "))
