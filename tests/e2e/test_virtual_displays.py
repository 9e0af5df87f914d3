"""The tests' virtual displays: many started at once each get their own,
and each stays when the others end (ctest runs the display tests side by
side)."""

import concurrent.futures
import shutil

import pytest

from xvfb import start_xvfb


def test_displays_started_at_once_are_each_their_own_and_outlive_the_others():
    if not shutil.which("Xvfb"):
        pytest.skip("needs Xvfb")
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        started = list(pool.map(lambda _: start_xvfb(), range(8)))
    try:
        names = [name for _, name in started]
        assert len(set(names)) == len(names), names
        for server, _ in started[1:]:
            server.terminate()
            server.wait()
        first, name = started[0]
        assert first.poll() is None, f"{name} ended with the others"
    finally:
        for server, _ in started:
            if server.poll() is None:
                server.terminate()
                server.wait()
