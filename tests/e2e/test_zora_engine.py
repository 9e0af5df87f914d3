"""The engine helper itself: a crash of the engine, or a sanitizer's report
in its output, fails the test that ran it, however the engine ended."""

import stat

import pytest

from ftp_raw import wait_until
from zora_engine import Engine

REPORTS = {
    "race": "WARNING: ThreadSanitizer: data race (pid=4242)",
    "leak": "==4242==ERROR: LeakSanitizer: detected memory leaks",
    "overflow": "==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602",
    "undefined": "engine/server/listener.cpp:88:13: runtime error: signed integer overflow",
}


def fake_engine(tmp_path, monkeypatch, printed, then):
    """A stand-in for zoradsvc that prints |printed| and then runs |then|."""
    program = tmp_path / "fake-zoradsvc"
    program.write_text(f"#!/bin/sh\necho 'zoradsvc: starting'\necho '{printed}' >&2\n{then}\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setenv("ZORADSVC", str(program))
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    return Engine(home)


@pytest.mark.parametrize("report", REPORTS.values(), ids=REPORTS.keys())
@pytest.mark.parametrize("ending", ["stopped", "ended first"])
def test_a_sanitizer_report_fails_the_stop(tmp_path, monkeypatch, report, ending):
    then = "trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done" if ending == "stopped" else "exit 66"
    engine = fake_engine(tmp_path, monkeypatch, report, then).start(wait=False)
    if ending == "stopped":
        assert wait_until(lambda: "ready" in engine.output_path.read_text())
    else:
        engine.process.wait(20)
    with pytest.raises(AssertionError, match="sanitizer reported a fault") as raised:
        engine.stop()
    assert report in str(raised.value)
    # Raised once: the report belongs to that run, not to the next one.
    assert engine.stop() is not None


def test_a_crash_fails_the_stop_and_a_kill_by_the_test_does_not(tmp_path, monkeypatch):
    engine = fake_engine(tmp_path, monkeypatch, "no report", "kill -SEGV $$").start(wait=False)
    engine.process.wait(20)
    with pytest.raises(AssertionError, match=r"crashed \(SIGSEGV\)"):
        engine.stop()
    fake_engine(tmp_path, monkeypatch, "no report", "echo ready; sleep 60")
    engine.start(wait=False)
    assert wait_until(lambda: "ready" in engine.output_path.read_text())
    engine.kill()
    assert engine.process.returncode == -9


def test_a_clean_run_after_a_reported_one_does_not_fail(tmp_path, monkeypatch):
    engine = fake_engine(tmp_path, monkeypatch, REPORTS["race"], "exit 66")
    with pytest.raises(AssertionError):
        engine.run()
    # The same home, so the same output file, appended to by the next run.
    fake_engine(tmp_path, monkeypatch, "runtime error: but no place", "exit 0")
    assert engine.run() == 0
