"""An Xvfb server on a display number it chooses itself.

Choosing a free number first and then starting Xvfb on it races with every
other test doing the same: the loser's server fails to start, the loser
goes on with the winner's display, and it vanishes when the winner's test
ends. With -displayfd the server takes the first number it can lock and
says which, so the number is ours once we read it."""

import os
import select
import subprocess
import time


def start_xvfb(width=1024, height=768, timeout=60.0):
    """Starts Xvfb of |width| by |height| and returns (process, ":N") once it
    accepts connections. Raises RuntimeError when it does not within
    |timeout| seconds."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    told = b""
    deadline = time.monotonic() + timeout
    try:
        while not told.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            told += chunk
    finally:
        os.close(read_end)
    if not told.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + told.strip().decode()
