"""scripts/install-deps and the Makefile's use of it: apt runs only for a
package that is missing, waits for the package system's lock instead of
failing when another package manager holds it, and `make run` asks only
for what the engine needs (no Qt, X server, lintian), which the build then
does without.

apt, dpkg-query and sudo are stand-ins first in PATH that record what they
are asked: nothing is installed on this machine."""

import os
import subprocess
from pathlib import Path

from zora_engine import SOURCE_DIR

INSTALL_DEPS = SOURCE_DIR / "scripts" / "install-deps"
# Packages only the administration program, the tests or the package need.
NOT_FOR_THE_ENGINE = ("qt6-base-dev", "qt6-qpa-plugins", "xvfb", "lintian", "man-db", "libgtest-dev")


def stand_ins(folder, missing):
    """A dpkg-query that reports every package in |missing| as not
    installed and every other one as installed; an apt-get and a sudo that
    record their arguments in folder/calls."""
    folder.mkdir()
    calls = folder / "calls"
    (folder / "dpkg-query").write_text(
        "#!/bin/sh\n"
        f"for p in {' '.join(missing) or 'none-at-all'}; do\n"
        '  [ "$p" = "$3" ] && { printf "deinstall ok config-files"; exit 0; }\n'
        "done\n"
        'printf "install ok installed"\n')
    (folder / "apt-get").write_text(f'#!/bin/sh\necho "apt-get $*" >> {calls}\n')
    (folder / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    for tool in ("dpkg-query", "apt-get", "sudo"):
        os.chmod(folder / tool, 0o755)
    return calls


def install_deps(folder, *args):
    env = dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}")
    env.pop("ZORA_APT_LOCK_WAIT", None)
    return subprocess.run([str(INSTALL_DEPS), *args], capture_output=True, text=True, timeout=60, env=env)


def test_nothing_missing_runs_no_apt(tmp_path):
    calls = stand_ins(tmp_path / "bin", [])
    for args in ((), ("--engine",)):
        done = install_deps(tmp_path / "bin", *args)
        assert done.returncode == 0, done.stderr
    assert not calls.exists()


def test_the_engine_alone_asks_only_for_what_it_needs_and_apt_waits_for_the_lock(tmp_path):
    calls = stand_ins(tmp_path / "bin", ["g++", *NOT_FOR_THE_ENGINE])
    done = install_deps(tmp_path / "bin", "--engine")
    assert done.returncode == 0, done.stderr
    update, install = calls.read_text().splitlines()
    for line in (update, install):
        assert " -o DPkg::Lock::Timeout=300 " in f" {line} ", line
    assert update.endswith(" update -qq")
    assert install.split()[-1] == "g++" and not any(p in install.split() for p in NOT_FOR_THE_ENGINE), install

    calls.unlink()
    done = install_deps(tmp_path / "bin")
    assert done.returncode == 0, done.stderr
    assert all(p in calls.read_text().split() for p in NOT_FOR_THE_ENGINE)


def test_make_run_installs_and_configures_for_the_engine_alone(tmp_path):
    planned = subprocess.run(["make", "-n", "-C", str(SOURCE_DIR), "run", f"BUILD={tmp_path / 'build'}"],
                             capture_output=True, text=True, timeout=60)
    assert planned.returncode == 0, planned.stderr
    assert "scripts/install-deps --engine" in planned.stdout
    assert "--target zoradsvc" in planned.stdout
    assert [line for line in planned.stdout.splitlines() if line.strip() == "scripts/install-deps"] == []

    # Without Qt and GoogleTest the build is the engine's alone.
    build = tmp_path / "engine-only"
    configured = subprocess.run(
        ["cmake", "-S", str(SOURCE_DIR), "-B", str(build), "-G", "Ninja", "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON",
         "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], capture_output=True, text=True, timeout=300)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    targets = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True, text=True,
                             timeout=60).stdout
    names = {line.split(":")[0] for line in targets.splitlines()}
    assert "engine/zoradsvc" in names
    assert not any(name.startswith("admin/") or name.endswith("_tests") for name in names)
