"""scripts/skipped-tests on a small ctest result of its own."""

import subprocess
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "skipped-tests"

RESULTS = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="zora" tests="6" failures="0" disabled="0" skipped="3">
  <testcase name="GuardedPathTest.FollowsLinks" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] GuardedPathTest.FollowsLinks
/src/platform/files/guarded_path_test.cpp:24: Skipped
the way to the working folder may be changed by others

[  SKIPPED ] GuardedPathTest.FollowsLinks (0 ms)
</system-out>
  </testcase>
  <testcase name="RegularFileTest.Opens" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>/src/platform/files/regular_file_test.cpp:29: Skipped
the way to the working folder may be changed by others
</system-out>
  </testcase>
  <testcase name="e2e_test_configured_files" status="run">
    <system-out>s.s
=========================== short test summary info ============================
SKIPPED [3] ../../tests/e2e/test_configured_files.py:26: makes a local user and gives it files: needs root
SKIPPED [1] ../../tests/e2e/conftest.py:100: no folder whose way only root may change
1 passed, 4 skipped in 2.00s
</system-out>
  </testcase>
  <testcase name="e2e_test_listener" status="run">
    <system-out>.....
5 passed in 1.00s
</system-out>
  </testcase>
  <testcase name="zora_engine_tests_NOT_BUILT" status="notrun">
    <skipped message="Unable to find executable"/>
    <system-out/>
  </testcase>
  <testcase name="FailedOne" status="fail">
    <failure message="Failed"/>
    <system-out>SKIPPED [9] said by a failing test: not a skip of its own</system-out>
  </testcase>
</testsuite>
"""


def run(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], capture_output=True, text=True,
                          timeout=60)


def test_skips_of_both_kinds_are_counted_and_grouped_by_reason(tmp_path):
    results = tmp_path / "results.xml"
    results.write_text(RESULTS)
    done = run(results)
    assert done.returncode == 0, done.stderr
    assert done.stdout == (
        "Skipped tests: 7\n"
        "     3  makes a local user and gives it files: needs root\n"
        "        in e2e_test_configured_files\n"
        "     2  the way to the working folder may be changed by others\n"
        "        in GuardedPathTest.FollowsLinks, RegularFileTest.Opens\n"
        "     1  Unable to find executable\n"
        "        in zora_engine_tests_NOT_BUILT\n"
        "     1  no folder whose way only root may change\n"
        "        in e2e_test_configured_files\n")


def test_a_run_without_skips_says_none_and_a_missing_result_says_nothing(tmp_path):
    results = tmp_path / "results.xml"
    results.write_text('<testsuite><testcase name="a" status="run"><system-out>1 passed</system-out></testcase>'
                       '</testsuite>')
    assert run(results).stdout == "Skipped tests: none\n"
    missing = run(tmp_path / "nowhere.xml")
    assert (missing.returncode, missing.stdout) == (0, "")
