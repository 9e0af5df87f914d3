#!/usr/bin/env python3
"""Screenshots of the live monitor with several sessions transferring.

    xvfb-run -a -s "-screen 0 1280x800x24" python3 tests/e2e/monitor_screenshot.py OUTDIR [--build build]

Starts an engine on a temporary home with a user whose downloads and
uploads are slowed down, opens the main window through zora_admin_driver's
scenario "monitor" on it, runs five ftplib sessions that download and
upload at the same time, selects one of them and saves the window as
OUTDIR/monitor-conns.png (connection page), monitor-log.png (screen log),
monitor-downloads.png and monitor-past.png.
"""

import argparse
import ftplib
import io
import os
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import zora_engine  # noqa: E402
from test_admin_monitor import Monitor  # noqa: E402


def session(port, index, stop):
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", port, timeout=60)
        ftp.login("bob", "Secret1")
        ftp.cwd("/")
        while not stop.is_set():
            if index % 2:
                ftp.storbinary(f"STOR upload-{index}.bin", io.BytesIO(os.urandom(6 * 1024 * 1024)))
            else:
                ftp.retrbinary("RETR big.bin", lambda data: None)
        ftp.quit()
    except (OSError, EOFError, ftplib.Error):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--build", default="build")
    options = parser.parse_args()
    root = HERE.parents[1]
    build = root / options.build
    os.environ.setdefault("ZORADSVC", str(build / "engine" / "zoradsvc"))
    os.environ.setdefault("ZORA_ADMIN_DRIVER", str(build / "tests" / "e2e" / "zora_admin_driver"))
    out = Path(options.outdir)
    out.mkdir(parents=True, exist_ok=True)
    folder = Path(tempfile.mkdtemp(prefix="zora-shot-"))
    os.chmod(folder, 0o755)
    socket_path = str(folder / "run" / "zorad.sock")
    port = zora_engine.free_port()
    bob = folder / "bob"
    bob.mkdir()
    (bob / "big.bin").write_bytes(os.urandom(8 * 1024 * 1024))
    slow = "<maxdownloadspeed>307200</maxdownloadspeed>\n<maxuploadspeed>204800</maxuploadspeed>\n"
    home = zora_engine.make_home(folder / "home", port,
                                 users=[zora_engine.user_xml("bob", bob, "{clear}Secret1", rights="RWDALMI",
                                                             extra=slow)])
    engine = zora_engine.Engine(home, port=port, env={"ZORAD_AUTOMATION_SOCKET": socket_path}).start()
    admin = folder / "admin"
    admin.mkdir()
    monitor = Monitor(admin, socket_path)
    monitor("geometry 1280 800")
    stop = threading.Event()
    threads = [threading.Thread(target=session, args=(port, i, stop), daemon=True) for i in range(5)]
    try:
        for thread in threads:
            thread.start()
            time.sleep(0.3)
        snap = monitor.wait(lambda s: sum(row[3] in ("Downloading", "Uploading") for row in s["conns"]) >= 4,
                            "four sessions transferring")
        monitor(f"select {snap['conns'][1][0]}")
        time.sleep(2.5)  # a few ticks: rates and statistics filled
        monitor("page conns")
        monitor("left activity")
        monitor(f"screenshot {out / 'monitor-conns.png'}")
        monitor("page log")
        monitor(f"screenshot {out / 'monitor-log.png'}")
        monitor.wait(lambda s: len(s["downloads"]) >= 1 and len(s["uploads"]) >= 1, "finished transfers")
        monitor("page downloads")
        monitor(f"screenshot {out / 'monitor-downloads.png'}")
        stop.set()
        time.sleep(1)
        for thread in threads:
            thread.join(timeout=60)
        monitor.wait(lambda s: len(s["past"]) >= 5, "the past sessions")
        monitor("page past")
        monitor("left config")
        monitor(f"screenshot {out / 'monitor-past.png'}")
    finally:
        stop.set()
        monitor.close()
        engine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
