"""vsftpd as the benchmarks' peer: installed from Debian when missing (as
root), serving |tree| to anonymous on 127.0.0.1:|port| for downloads.

Scheduling: vsftpd makes every client session a session (setsid) of its
own, and with the kernel's automatic process groups each session gets a
share of the processors equal to a whole program's, which on a busy shared
machine gives vsftpd one share per client against the engine's one. In
service both would run under systemd, each in a control group of its own
where sessions make no groups. ServiceGroups puts each server in a cpu
control group of its own for a run, as two services would be, where the
hierarchy is writable (as root)."""

import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

import ftp_peers  # noqa: E402
import zora_engine  # noqa: E402


# The lines that make vsftpd serve explicit FTPS with a certificate and
# its key (without a pass phrase, which it cannot use).
TLS_CONF = (
    "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
    "rsa_cert_file={crt}\nrsa_private_key_file={key}\n"
    # Its built-in cipher list is refused by today's OpenSSL; ftplib does
    # not resume sessions on data connections.
    "ssl_ciphers=HIGH\nrequire_ssl_reuse=NO\nssl_tlsv1=YES\n")


def start_vsftpd(tree, port, folder, extra_conf="", passive=(43000, 44000)):
    """Starts vsftpd in the foreground; |extra_conf| adds configuration
    lines; |passive| the first and last passive port. The account "ftp",
    which anonymous sessions run as, has |tree| as its home where it runs
    (ftp_peers.with_ftp_home)."""
    vsftpd = ftp_peers.program("vsftpd", "/usr/sbin/vsftpd")
    Path("/var/run/vsftpd/empty").mkdir(parents=True, exist_ok=True)
    conf = folder / "vsftpd.conf"
    conf.write_text(
        "listen=YES\nlisten_ipv6=NO\n"
        f"listen_address=127.0.0.1\nlisten_port={port}\nbackground=NO\n"
        f"anonymous_enable=YES\nno_anon_password=YES\nanon_root={tree}\n"
        "local_enable=NO\nwrite_enable=NO\nseccomp_sandbox=NO\nuse_sendfile=YES\n"
        f"pasv_min_port={passive[0]}\npasv_max_port={passive[1]}\nmax_clients=0\nmax_per_ip=0\n"
        "xferlog_enable=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n" + extra_conf)
    process = subprocess.Popen(ftp_peers.with_ftp_home(tree, folder, [vsftpd, conf]), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if not zora_engine.wait_listening(port, 10, process):
        raise RuntimeError("vsftpd did not start")
    return process


class ServiceGroups:
    """A cpu control group per server (cgroup v1), removed at the end."""

    ROOT = Path("/sys/fs/cgroup/cpu")

    def __init__(self, enabled):
        self.groups = []
        self.enabled = enabled and os.access(self.ROOT, os.W_OK)

    def place(self, name, pid):
        if not self.enabled:
            return False
        group = self.ROOT / f"zora-bench-{os.getpid()}-{name}"
        group.mkdir()
        self.groups.append(group)
        (group / "cgroup.procs").write_text(str(pid))
        return True

    def place_servers(self, engine_pid, vsftpd_pid):
        """Both servers, each in a group of its own, and this benchmark with
        the client processes it starts later in a third one, as clients on
        other machines would not share a server's processors one process
        at a time; says what was done."""
        grouped = (self.place("zoradsvc", engine_pid) and self.place("vsftpd", vsftpd_pid)
                   and self.place("clients", os.getpid()))
        print("each server and the clients in a cpu control group of their own" if grouped else
              "servers in the default scheduling groups (the engine in a session of its own)", flush=True)
        return grouped

    def remove(self):
        for group in self.groups:
            for pid in (group / "cgroup.procs").read_text().split():
                try:
                    (self.ROOT / "cgroup.procs").write_text(pid)
                except OSError:
                    pass  # ended meanwhile
            try:
                group.rmdir()
            except OSError as error:
                print(f"control group {group} left: {error}")


def load_text():
    return "load %.1f %.1f %.1f" % os.getloadavg()
