"""The window always finds its engine again: random sequences of what can
happen to the link (the engine stopped, continued, killed and started
again, the window dropped) interleaved with the window's own work (its
refresh, a change in a user's sheet, Start, Stop). After each sequence the
engine answers again, and the window must be attached within a few seconds,
show what the engine holds, and have told the truth of every change
(link_rig.LinkSequences).

A failing sequence names its seed; ZORA_LINK_SEED=N replays that one alone.
bench/admin_link_sequences.py runs hundreds.
"""

import os

from link_rig import run_sequences

# Sequences in the suite, from this seed on.
SEQUENCES = 24
FIRST_SEED = 620000


def test_the_window_is_attached_again_and_tells_the_truth_after_random_link_sequences(tmp_path):
    seeds = [int(os.environ["ZORA_LINK_SEED"])] if "ZORA_LINK_SEED" in os.environ else \
        range(FIRST_SEED, FIRST_SEED + SEQUENCES)
    rig = run_sequences(tmp_path / "rig", seeds)
    assert rig.reattach_times, "no sequence ran"
