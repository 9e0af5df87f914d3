#!/usr/bin/env python3
"""Downloads one folder of an FTP server with FileZilla's default settings,
the way a user does: FileZilla under a virtual display (Xvfb, 1024x768, with
openbox), connected as anonymous, the folder right-clicked in the remote
list and "Download" chosen. Ends once --files files have arrived in
--target, with FileZilla closed. Used by bench/client_connections.py.

    python3 bench/filezilla_download.py --port N --folder tree --files 1000 --target DIR [--transfers N]

--transfers raises FileZilla's "Maximum simultaneous transfers" (default 2,
at most 10) in its settings before it starts, as a user does in its
Preferences.
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from filezilla_session import filezilla  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True, help="the only folder of the FTP root")
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--transfers", type=int, choices=range(1, 11))
    options = parser.parse_args()

    target = Path(options.target)
    settings = {"Number of Transfers": options.transfers} if options.transfers else None
    with filezilla(f"ftp://anonymous:guest@127.0.0.1:{options.port}/", f"--local={target}",
                   settings=settings) as session:
        time.sleep(2)  # the listing of the root arrives
        session.download_first_remote_entry()
        session.wait_for(lambda: sum(1 for path in target.rglob("*") if path.is_file()) >= options.files,
                         f"the download of {options.files} files", timeout=options.timeout)
        time.sleep(1)  # the last transfer's reply is read before FileZilla closes
    return 0


if __name__ == "__main__":
    sys.exit(main())
