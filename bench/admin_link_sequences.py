#!/usr/bin/env python3
"""The administration window's link under hundreds of random sequences of
what can happen to it: the engine stopped, continued, killed and started
again, the window dropped, interleaved with the window's own refresh, a
change in a user's sheet, Start and Stop (tests/e2e/link_rig.py). After each
sequence the engine answers again, and the window must be attached within
a few seconds, show what the engine holds and have told the truth of every
change.

    python3 bench/admin_link_sequences.py [--count 300] [--seed 1] [--build build]

Prints every failing seed (replay one with --seed N --count 1, or in the
suite with ZORA_LINK_SEED=N ctest -R e2e_test_admin_link_sequences), and
the times the window took to be attached again once the engine answered
and the times the words of the changes took after OK. Exit status 1 when a
sequence failed.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1, help="the first seed")
    parser.add_argument("--build", default="build")
    options = parser.parse_args()

    build = ROOT / options.build
    os.environ.setdefault("ZORADSVC", str(build / "engine" / "zoradsvc"))
    os.environ.setdefault("ZORA_ADMIN_DRIVER", str(build / "tests" / "e2e" / "zora_admin_driver"))
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from link_rig import SequenceFailure, run_sequences  # noqa: E402

    failed = []
    reattach, words = [], []
    began = time.monotonic()
    seed = options.seed
    last = options.seed + options.count
    while seed < last:
        ran = []
        with tempfile.TemporaryDirectory(prefix="zora-links-") as folder:
            try:
                rig = run_sequences(Path(folder) / "rig", range(seed, last),
                                    report=lambda done_seed, steps: ran.append(done_seed))
                reattach += rig.reattach_times
                words += rig.word_times
                seed = last
            except SequenceFailure as failure:
                reattach += failure.rig.reattach_times
                words += failure.rig.word_times
                failing = seed + len(ran)
                print(f"FAILED {failure}", flush=True)
                failed.append(failing)
                seed = failing + 1
    print(f"{options.count} sequences from seed {options.seed} in {time.monotonic() - began:.0f} s, "
          f"load average {os.getloadavg()[0]:.1f}: {len(failed)} failed {failed}")
    if reattach:
        print(f"attached again after the engine answered: median {statistics.median(reattach):.2f} s, "
              f"95th {percentile(reattach, 0.95):.2f} s, longest {max(reattach):.2f} s")
    if words:
        print(f"word of a change after OK: median {statistics.median(words):.2f} s, "
              f"95th {percentile(words, 0.95):.2f} s, longest {max(words):.2f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
