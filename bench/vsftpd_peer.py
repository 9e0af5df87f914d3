"""vsftpd as the benchmarks' peer: installed from Debian when missing (as
root), serving |tree| to anonymous on 127.0.0.1:|port| for downloads."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

import zora_engine  # noqa: E402


def start_vsftpd(tree, port, folder, extra_conf=""):
    """Starts vsftpd in the foreground; |extra_conf| adds configuration lines."""
    if shutil.which("vsftpd") is None and not Path("/usr/sbin/vsftpd").exists():
        subprocess.run(["apt-get", "install", "-y", "-q", "vsftpd"], check=True,
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    Path("/var/run/vsftpd/empty").mkdir(parents=True, exist_ok=True)
    conf = folder / "vsftpd.conf"
    conf.write_text(
        "listen=YES\nlisten_ipv6=NO\n"
        f"listen_address=127.0.0.1\nlisten_port={port}\nbackground=NO\n"
        f"anonymous_enable=YES\nno_anon_password=YES\nanon_root={tree}\n"
        "local_enable=NO\nwrite_enable=NO\nseccomp_sandbox=NO\nuse_sendfile=YES\n"
        "pasv_min_port=43000\npasv_max_port=44000\nmax_clients=0\nmax_per_ip=0\n"
        "xferlog_enable=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n" + extra_conf)
    process = subprocess.Popen(["/usr/sbin/vsftpd", str(conf)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if not zora_engine.wait_listening(port, 10, process):
        raise RuntimeError("vsftpd did not start")
    return process
