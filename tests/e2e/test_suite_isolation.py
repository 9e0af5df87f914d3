"""No test of the suite changes what another sees. The package test
installs the package into the system (its programs, /usr/share/zoraserver,
/etc/zoradsvc, /var/lib/zoradsvc, the group zoradadmin) while ctest runs
other tests beside it: each test that reads those places, by naming one or
by running a program that falls back to them (zoraserver and the drivers
read the installed lang.xml and help when their own are missing, and the
machine's registration), holds the lock the package test holds, so that it
never runs while the package is installed and its checks run in the full
`make test` instead of skipping."""

import json
import os
import re
import subprocess
from pathlib import Path

LOCK = "zora_system_folders"
HERE = Path(__file__).resolve().parent
# What the package puts on the system, and the programs that read it when
# their own files are missing.
READS_THE_SYSTEM = re.compile(r"/usr/share/zoraserver|/etc/zoradsvc|/var/lib/zoradsvc|/usr/sbin/zoradsvc|"
                              r"/usr/bin/zoraserver|zoradadmin|ZORASERVER|ZORA_ADMIN_DRIVER|ZORA_MODEL_DRIVER")


def local_imports(text):
    names = re.findall(r"^(?:from|import)\s+(\w+)", text, re.M)
    return [HERE / f"{name}.py" for name in names if (HERE / f"{name}.py").is_file()]


def reads_the_system(path, seen=None):
    """Whether the test file |path|, or a module of this folder it imports
    (and so on), names what the package installs."""
    seen = set() if seen is None else seen
    if path in seen:
        return False
    seen.add(path)
    text = path.read_text()
    return bool(READS_THE_SYSTEM.search(text)) or any(reads_the_system(module, seen)
                                                         for module in local_imports(text))


def ctest_tests():
    shown = subprocess.run(["ctest", "--test-dir", os.environ["ZORA_BUILD_DIR"], "--show-only=json-v1"],
                           capture_output=True, text=True, timeout=120, check=True)
    return json.loads(shown.stdout)["tests"]


def locks(test):
    for prop in test.get("properties", []):
        if prop["name"] == "RESOURCE_LOCK":
            return set(prop["value"])
    return set()


def test_every_test_that_reads_the_system_folders_runs_apart_from_the_package_test():
    by_name = {test["name"]: test for test in ctest_tests()}
    assert LOCK in locks(by_name["e2e_test_package"])
    unlocked = []
    for name, test in by_name.items():
        files = [Path(arg) for arg in test.get("command", []) if arg.endswith(".py") and Path(arg).parent == HERE]
        if not files or files[0] == Path(__file__).resolve() or name == "e2e_test_package":
            continue  # this test names the places only to look for them
        if reads_the_system(files[0]) and LOCK not in locks(test):
            unlocked.append(name)
    assert unlocked == [], f"these read what the package installs but may run while it is installed: {unlocked}"
