#include "platform/process/program_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using zora_testing::TempDir;

// Waits (bounded) until |path| exists.
bool AppearsWithin(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

ProgramRun Program(std::string program, std::vector<std::string> arguments = {}, bool searchPath = false) {
  return ProgramRun{.program = std::move(program), .arguments = std::move(arguments), .searchPath = searchPath};
}

// Whether this process has any child left, zombies included.
bool HasChildren() {
  int status = 0;
  return !(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

class ProgramLauncherTest : public ::testing::Test {
 protected:
  // Lets programs still held by a failed test end.
  void TearDown() override { dir_.write("gate", ""); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // A program that writes its further arguments, each in brackets, to the
  // file named by its first argument, once the gate file named by its
  // second (when not empty) exists.
  std::string Recorder() {
    return Script("record",
                  "out=$1; gate=$2; shift 2\n"
                  "if [ -n \"$gate\" ]; then while [ ! -e \"$gate\" ]; do sleep 0.01; done; fi\n"
                  "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$out.tmp\"; done\n"
                  "mv \"$out.tmp\" \"$out\" 2>/dev/null || : > \"$out\"\n");
  }

  struct Failure {
    std::string program;
    std::string label;
    int error;
  };
  ProgramLauncher::FailureHandler Collect() {
    return [this](const ProgramRun& run, const std::string& label, int error) {
      std::lock_guard<std::mutex> hold(mutex_);
      failures_.push_back(Failure{run.program, label, error});
    };
  }

  TempDir dir_;
  std::mutex mutex_;
  std::vector<Failure> failures_;
};

TEST_F(ProgramLauncherTest, StartsProgramsInTheirOwnSessionWithArgumentsUnchangedAndReapsThem) {
  const std::string out = dir_.file("args");
  const std::string session = dir_.file("session");
  const std::string status = dir_.file("status");
  const int leaked = open(dir_.write("secret", "x").c_str(), O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  {
    ProgramLauncher launcher({}, Collect());
    ASSERT_TRUE(launcher.Launch(Program(Recorder(), {out, "", "two words", "-rf", "$(touch pwned)", "`id`", ";", ""})));
    // Field 6 of /proc/PID/stat is the session; a session leader's is its pid.
    ASSERT_TRUE(launcher.Launch(Program(
        Script("whoami", "set -- $(cat /proc/$$/stat)\n"
                         "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && exit 1\n"
                         "[ \"$6\" = \"$$\" ] && : > '" + session + "'\n"))));
    // cp copies its own status; a shell would clear its mask itself.
    ASSERT_TRUE(launcher.Launch(Program("cp", {"/proc/self/status", status}, true)));
    ASSERT_TRUE(launcher.WaitIdle(20s));
    EXPECT_EQ(launcher.RunningForTesting(), 0u);
  }
  close(leaked);
  // The launcher's thread blocks the engine's stop signals; its programs
  // begin with none blocked.
  EXPECT_NE(TempDir::read(status).find("SigBlk:\t0000000000000000\n"), std::string::npos);
  EXPECT_EQ(TempDir::read(out), "[two words][-rf][$(touch pwned)][`id`][;][]");
  EXPECT_TRUE(AppearsWithin(session, 1s)) << "not a session leader, or it saw the engine's descriptor";
  EXPECT_FALSE(AppearsWithin(dir_.file("pwned"), 0ms));
  EXPECT_FALSE(HasChildren());
  EXPECT_TRUE(failures_.empty());
}

TEST_F(ProgramLauncherTest, BoundsRunningAndWaitingProgramsAndRefusesTheRest) {
  const std::string gate = dir_.file("gate");
  {
    ProgramLauncher launcher({.maxRunning = 2, .maxWaiting = 3}, Collect());
    const std::string recorder = Recorder();
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(launcher.Launch(Program(recorder, {dir_.file("out" + std::to_string(i)), gate, "x"}))) << i;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (launcher.WaitingForTesting() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    for (int i = 2; i < 5; ++i)
      ASSERT_TRUE(launcher.Launch(Program(recorder, {dir_.file("out" + std::to_string(i)), gate, "x"}))) << i;
    EXPECT_FALSE(launcher.Launch(Program(recorder, {dir_.file("out5"), gate})));

    std::this_thread::sleep_for(50ms);  // room for a launcher that would overrun its bound
    EXPECT_EQ(launcher.RunningForTesting(), 2u);
    EXPECT_EQ(launcher.WaitingForTesting(), 3u);
    EXPECT_FALSE(launcher.WaitIdle(50ms));

    dir_.write("gate", "");
    ASSERT_TRUE(launcher.WaitIdle(20s));
    // Room again once the queue drained.
    EXPECT_TRUE(launcher.Launch(Program(recorder, {dir_.file("out6"), gate, "y"})));
    ASSERT_TRUE(launcher.WaitIdle(20s));
  }
  for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(TempDir::read(dir_.file("out" + std::to_string(i))), "[x]") << i;
  EXPECT_EQ(TempDir::read(dir_.file("out6")), "[y]");
  EXPECT_FALSE(AppearsWithin(dir_.file("out5"), 0ms));
  EXPECT_FALSE(HasChildren());
}

TEST_F(ProgramLauncherTest, ProgramsThatCannotStartAreReportedWithTheirLabel) {
  const std::string bare = dir_.write("bare", "exit 0\n");  // no "#!": never handed to a shell
  chmod(bare.c_str(), 0755);
  {
    ProgramLauncher launcher({}, Collect());
    ASSERT_TRUE(launcher.Launch(Program(dir_.file("absent"), {}), "first"));
    ASSERT_TRUE(launcher.Launch(Program(bare, {}, true), "second"));
    ASSERT_TRUE(launcher.Launch(Program("touch", {dir_.file("plain")}), "third"));  // no PATH search
    ASSERT_TRUE(launcher.Launch(Program("touch", {dir_.file("searched")}, true), "fourth"));
    ASSERT_TRUE(launcher.WaitIdle(20s));
  }
  ASSERT_EQ(failures_.size(), 3u);
  EXPECT_EQ(failures_[0].label, "first");
  EXPECT_EQ(failures_[0].error, ENOENT);
  EXPECT_EQ(failures_[1].label, "second");
  EXPECT_EQ(failures_[1].error, ENOEXEC);
  EXPECT_EQ(failures_[2].label, "third");
  EXPECT_TRUE(AppearsWithin(dir_.file("searched"), 1s));
  EXPECT_FALSE(HasChildren());
}

TEST_F(ProgramLauncherTest, DestructionStartsWhatWaitsWithoutWaitingForWhatRuns) {
  const std::string gate = dir_.file("gate");
  const std::string pidfile = dir_.file("held.pid");
  const std::string held =
      Script("held", "echo $$ > '" + pidfile + "'\nwhile [ ! -e '" + gate + "' ]; do sleep 0.01; done\n");
  const std::string recorder = Recorder();
  {
    ProgramLauncher launcher({.maxRunning = 1, .maxWaiting = 4}, Collect());
    ASSERT_TRUE(launcher.Launch(Program(held)));
    ASSERT_TRUE(AppearsWithin(pidfile, 10s));
    ASSERT_TRUE(launcher.Launch(Program(recorder, {dir_.file("late1"), "", "a"})));
    ASSERT_TRUE(launcher.Launch(Program(recorder, {dir_.file("late2"), "", "b"})));
    EXPECT_EQ(launcher.WaitingForTesting(), 2u);
  }  // returns although "held" still waits for its gate
  EXPECT_TRUE(AppearsWithin(dir_.file("late1"), 10s));
  EXPECT_TRUE(AppearsWithin(dir_.file("late2"), 10s));
  // The launcher is gone: what it left running is this process's to reap.
  const pid_t pid = std::stoi(TempDir::read(pidfile));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still running";
  dir_.write("gate", "");
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  while (waitpid(-1, &status, 0) > 0) {  // the two late ones
  }
}

}  // namespace
}  // namespace platform::process
