#!/usr/bin/env python3
"""The live monitor under a flood: the administration program's main
window attached to an engine that serves bench/soak.py's clients, with
every screen-log category on, for a bounded time.

    python3 bench/monitor_flood.py [--clients 2000] [--seconds 150] [--build build]

soak.py starts the engine and its clients; once the engine's automation
socket exists, zora_admin_driver's scenario "monitor-bench" opens the main
window (offscreen) on it and measures, until shortly before the flood ends:
  - whether it kept up with every event: the engine drops a listener whose
    queue of unsent events fills, which the window sees as a lost
    connection;
  - the GUI thread's stalls: the gaps between the ticks of a 20 ms timer
    (longest and 99th percentile; the target is no gap above 100 ms), and
    the thread's own processor time within each gap, which tells its work
    from waiting for a processor on a busy machine;
  - its resident memory every 5 s, and the slope after the warm-up (the
    lists and logs are trimmed, so it must stay flat).
The machine's load average is printed beside the figures. Exit status 1
when the connection was lost, a gap exceeded 100 ms or soak.py failed.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from soak import slope_per_minute  # noqa: E402
from zora_automation import Automation  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--clients", type=int, default=2000)
    parser.add_argument("--seconds", type=int, default=150)
    parser.add_argument("--build", default="build")
    parser.add_argument("--warmup", type=float, default=30.0, help="seconds before the memory slope is taken")
    parser.add_argument("--monitor-nice", type=int, default=0,
                        help="niceness of the window's process (negative needs root): on a machine shared with "
                             "other work, keeps the window from waiting for a processor behind it")
    options = parser.parse_args()

    build = ROOT / options.build
    driver = build / "tests" / "e2e" / "zora_admin_driver"
    folder = Path(tempfile.mkdtemp(prefix="zora-monflood-"))
    os.chmod(folder, 0o755)
    socket_path = folder / "run" / "zorad.sock"
    admin_home = folder / "admin"
    admin_home.mkdir()
    report_path = folder / "monitor.json"
    env = dict(os.environ, ZORAD_AUTOMATION_SOCKET=str(socket_path))
    load_before = os.getloadavg()
    soak = subprocess.Popen([sys.executable, str(ROOT / "bench" / "soak.py"), "--clients", str(options.clients),
                             "--seconds", str(options.seconds), "--build", str(build)], env=env)
    deadline = time.monotonic() + 60
    while not socket_path.exists():
        if soak.poll() is not None or time.monotonic() > deadline:
            print("the engine's automation socket never appeared", file=sys.stderr)
            return 1
        time.sleep(0.1)
    time.sleep(0.5)
    # A started engine ends a few seconds after its last automation client
    # leaves: this one stays until the flood is over, the window leaving
    # earlier.
    keeper = Automation(str(socket_path))
    monitor_seconds = max(10, options.seconds - 10)
    monitor = subprocess.run(
        ["nice", "-n", str(options.monitor_nice), str(driver), "monitor-bench", str(admin_home), str(socket_path), str(monitor_seconds), str(report_path)],
        env=dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen")))
    load_during = os.getloadavg()
    soak_status = soak.wait()
    keeper.close()
    report = json.loads(report_path.read_text()) if report_path.exists() else {}
    rss = report.get("rss_kib", [])
    print()
    print(f"monitor attached {monitor_seconds} s (niceness {options.monitor_nice}) to an engine serving "
          f"{options.clients} soak clients")
    lost_at = f" (after {report.get('lost_at_s', 0):.1f} s)" if report.get("connection_lost") else ""
    print(f"  connection to the engine lost (dropped as a slow listener): {report.get('connection_lost')}{lost_at}")
    print(f"  GUI thread, gaps between 20 ms timer ticks: longest {report.get('longest_gap_ms', 0):.1f} ms, "
          f"p99 {report.get('p99_gap_ms', 0):.1f} ms, median {report.get('p50_gap_ms', 0):.1f} ms, "
          f"{report.get('gaps_over_100ms')} gaps over 100 ms of {report.get('ticks')}, "
          f"the longest {report.get('longest_gap_at_s', 0):.1f} s after the start")
    print(f"  GUI thread's own processor time within one gap: longest {report.get('longest_cpu_in_gap_ms', 0):.1f} ms, "
          f"p99 {report.get('p99_cpu_in_gap_ms', 0):.1f} ms, {report.get('cpu_gaps_over_100ms')} over 100 ms; "
          f"{report.get('thread_cpu_ms', 0) / 1000:.1f} s in all (the rest of a long gap is waiting for a processor)")
    if rss:
        print(f"  resident memory: first {rss[0][1]} KiB, peak {max(k for _, k in rss)} KiB, last {rss[-1][1]} KiB, "
              f"slope after {options.warmup:.0f} s {slope_per_minute([(t, k) for t, k in rss if t >= options.warmup]):+.0f} KiB/min")
    print(f"  connection log lines the engine skipped for the window (and told it): "
          f"{report.get('skipped_log_lines')}; spells of a refresh not answered in time: {report.get('silent_spells')}")
    print(f"  live connections at the end: window {report.get('live_rows')}, engine {report.get('engine_conns_at_end')} "
          f"(read a moment apart while clients come and go)")
    print(f"  rows at the end: live {report.get('live_rows')}, past {report.get('past_rows')}, "
          f"downloads {report.get('download_rows')}, uploads {report.get('upload_rows')}, "
          f"refused {report.get('denied_rows')}, retired records {report.get('retired_records')}, "
          f"hits {report.get('hits')}")
    print(f"  machine load average (1, 5, 15 min): before {load_before}, at the end {load_during}; "
          f"{os.cpu_count()} cores")
    print(f"  soak.py exit status {soak_status}; report {report_path}")
    failed = (monitor.returncode != 0 or report.get("connection_lost", True)
              or report.get("longest_gap_ms", 1e9) > 100 or soak_status != 0)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
