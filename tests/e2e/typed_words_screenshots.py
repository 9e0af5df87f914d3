#!/usr/bin/env python3
"""Screenshots of what the dialogs say of a text they refuse, and of the
question of an empty password, on a display as a user sees it.

    python3 tests/e2e/typed_words_screenshots.py OUTDIR [--build build]

For each screen size (1024x768 and 1920x1080) it starts Xvfb with openbox
and runs the driver's "typed-words" scenario
(tests/e2e/admin_driver/typed_words_scenario.cpp, which names the shots),
saving each shot in OUTDIR as NAME-WxH.png.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from newcomer_screenshots import SIZES, Display  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--build", default="build")
    options = parser.parse_args()
    build = (HERE.parents[1] / options.build).resolve()
    os.environ.setdefault("ZORA_ADMIN_DRIVER", str(build / "tests" / "e2e" / "zora_admin_driver"))
    os.environ.setdefault("ZORA_SOURCE_DIR", str(HERE.parents[1]))
    out = Path(options.outdir).resolve()
    out.mkdir(parents=True, exist_ok=True)
    for width, height in SIZES:
        display = Display(width, height)
        try:
            with tempfile.TemporaryDirectory(prefix="zora-typed-words-") as shots:
                env = display.env(ZORA_SOURCE_DIR=os.environ["ZORA_SOURCE_DIR"], HOME=shots, XDG_RUNTIME_DIR=shots)
                done = subprocess.run([os.environ["ZORA_ADMIN_DRIVER"], "typed-words", shots], env=env,
                                      capture_output=True, text=True, timeout=300)
                if done.returncode != 0:
                    sys.exit(f"typed-words failed:\n{done.stdout}{done.stderr}")
                for shot in sorted(Path(shots).glob("*.png")):
                    shot.replace(out / f"{shot.stem}-{width}x{height}.png")
        finally:
            display.close()
    print("\n".join(sorted(path.name for path in out.glob("*.png"))))


if __name__ == "__main__":
    main()
