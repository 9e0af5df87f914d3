/*
 * Tests RunProgram and RunProgramReadingOutput end to end by writing small /bin/sh scripts into a
 * temporary folder and checking what they record, how they end, and what they could see. Script
 * prefixes a shebang and makes the file executable, and Run starts it by path with a ten-second
 * default limit, so a test that hangs fails as a time-out instead of stalling the suite. Some
 * tests change process-wide state, such as an open descriptor or the SIGPIPE disposition, and
 * restore it right after the run.
 */
#include "platform/process/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using zora_testing::TempDir;

class ProgramRunnerTest : public ::testing::Test {
 protected:
  // Writes an executable script into the test folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  ProgramResult Run(const std::string& program, std::vector<std::string> arguments = {},
                    std::chrono::milliseconds limit = 10s) {
    return RunProgram(ProgramRun{.program = program, .arguments = std::move(arguments), .timeLimit = limit});
  }

  TempDir dir_;
};

TEST_F(ProgramRunnerTest, ArgumentsArriveUnchangedWithoutAShell) {
  const std::string out = dir_.file("args.txt");
  const std::string program =
      Script("record", "printf '%s|' \"$0\" \"$#\" > '" + out + "'\n" +
                           "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + out + "'; done\n");
  // Nine arguments that a shell would alter: a space, quotes, an option-like dash, a backslash, a
  // command substitution, a glob, an empty one, non-ASCII text and a lone quote.
  const std::vector<std::string> arguments = {
      "two words", "say \"hi\"", "-rf", "back\\slash", "$(touch pwned)", "*", "", "émile 日本", "'"};
  ASSERT_TRUE(Run(program, arguments).Succeeded());
  // $0 is the script's own path, and $# is 9 only when every argument, the empty one included,
  // arrived as exactly one argv entry.
  EXPECT_EQ(TempDir::read(out),
            program + "|9|[two words][say \"hi\"][-rf][back\\slash][$(touch pwned)][*][][émile 日本][']");
  // The file pwned would exist only if something had expanded the command substitution.
  EXPECT_FALSE(std::ifstream(dir_.file("pwned")).good());
}

TEST_F(ProgramRunnerTest, ReportsTheExitCodeAndTheSignal) {
  EXPECT_TRUE(Run(Script("zero", "exit 0\n")).Succeeded());

  const ProgramResult three = Run(Script("three", "exit 3\n"));
  EXPECT_EQ(three.end, ProgramEnd::kExited);
  EXPECT_EQ(three.exitCode, 3);
  EXPECT_FALSE(three.Succeeded());

  // The script signals itself, so its exit 0 is never reached and the wait status carries SIGTERM.
  const ProgramResult killed = Run(Script("self", "kill -TERM $$\nexit 0\n"));
  EXPECT_EQ(killed.end, ProgramEnd::kSignalled);
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_FALSE(killed.Succeeded());
}

TEST_F(ProgramRunnerTest, ProgramsThatCannotStartAreReported) {
  const ProgramResult missing = Run(dir_.file("absent"));
  EXPECT_EQ(missing.end, ProgramEnd::kNotStarted);
  EXPECT_EQ(missing.error, ENOENT);

  const std::string plain = dir_.write("plain", "#!/bin/sh\nexit 0\n");  // not executable
  // Without an execute bit the exec itself fails, so this is reported as not started rather than
  // as an exit code.
  EXPECT_EQ(Run(plain).end, ProgramEnd::kNotStarted);

  // Without "#!" a shell would run it; nothing here may fall back to one.
  const std::string bare = dir_.write("bare", "exit 0\n");
  chmod(bare.c_str(), 0755);
  EXPECT_EQ(Run(bare).end, ProgramEnd::kNotStarted);

  // A C string would end at the embedded NUL and silently shorten the argument, so the run is
  // refused with EINVAL before anything starts.
  EXPECT_EQ(Run(Script("ok", "exit 0\n"), {std::string("a\0b", 3)}).error, EINVAL);
  EXPECT_EQ(Run("").end, ProgramEnd::kNotStarted);
}

TEST_F(ProgramRunnerTest, TheChildInheritsNoDescriptorAndNoIgnoredSignal) {
  // A descriptor left open without close-on-exec, as a careless library might.
  const int leaked = open(dir_.write("secret", "x").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  // Exit codes 1, 2 and 3 say which check failed: the leaked descriptor is visible, standard input
  // is not /dev/null, or standard error is not /dev/null.
  const std::string check = Script(
      "fds", "[ -e /proc/$$/fd/$1 ] && exit 1\n"
             "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 2\n"
             "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || exit 3\n"
             "exit 0\n");
  const ProgramResult fds = Run(check, {std::to_string(leaked)});
  close(leaked);
  EXPECT_TRUE(fds.Succeeded()) << "exit code " << fds.exitCode;

  // The engine ignores SIGPIPE; the child must get it back at its default.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // An ignored disposition survives fork and exec, so the child gets SIGPIPE back only if the
  // spawn resets it; the previous action is restored right after the run.
  sigaction(SIGPIPE, &ignore, &previous);
  const ProgramResult pipe = Run(Script("pipe", "kill -PIPE $$\nexit 0\n"));
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(pipe.end, ProgramEnd::kSignalled);
  EXPECT_EQ(pipe.signal, SIGPIPE);
}

// Whether |pid| names a process that still runs (a zombie does not).
bool IsRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close_paren = text.rfind(')');
  // The state letter follows ") " after the command name; searching from the last ')' keeps a name
  // holding parentheses from misleading the parse.
  return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] != 'Z';
}

TEST_F(ProgramRunnerTest, AProgramPastItsLimitIsKilledWithEverythingItStarted) {
  const std::string pidfile = dir_.file("child.pid");
  // The background sleep joins the script's process group, and its pid is saved so the test can
  // check that the group kill reached it as well.
  const std::string program =
      Script("hang", "sleep 30 &\necho $! > '" + pidfile + "'\nwait\nexit 0\n");

  // A loaded machine may not reach the script's echo within a short limit:
  // the limit grows until the script got that far.
  ProgramResult result;
  std::chrono::milliseconds limit = 300ms;
  std::chrono::steady_clock::duration took{};
  // Limits go 300 ms, 1.2 s, 4.8 s and so on; the break leaves limit at the value of the run that
  // got far enough, which the timing checks below use.
  for (int attempt = 0; attempt < 5; ++attempt, limit *= 4) {
    const auto start = std::chrono::steady_clock::now();
    result = Run(program, {}, limit);
    took = std::chrono::steady_clock::now() - start;
    if (!TempDir::read(pidfile).empty()) break;
  }

  EXPECT_EQ(result.end, ProgramEnd::kTimedOut);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_GE(took, limit);
  // The upper bound leaves room for the kill and the reap that follow the deadline.
  EXPECT_LT(took, limit + 10s);

  const pid_t sleeper = std::stoi(TempDir::read(pidfile));
  // The group was sent SIGKILL; the orphan is reaped by whoever adopts it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (IsRunning(sleeper) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(IsRunning(sleeper));
}

TEST_F(ProgramRunnerTest, OutputIsReadWithinTheLimit) {
  const auto run = [&](const std::string& body, std::string& output, std::chrono::milliseconds limit,
                       size_t cap = 65536) {
    return RunProgramReadingOutput(ProgramRun{.program = Script("out", body), .arguments = {}, .timeLimit = limit},
                                   output, cap);
  };
  std::string output;
  const ProgramResult told = run("echo enabled\necho oops >&2\nexit 3\n", output, 10s);
  EXPECT_EQ(told.end, ProgramEnd::kExited);
  EXPECT_EQ(told.exitCode, 3);
  EXPECT_EQ(output, "enabled\n") << "standard error is not read";

  output.clear();
  EXPECT_TRUE(run("head -c 100000 /dev/zero\n", output, 10s).Succeeded());
  // 100000 bytes written and 65536 kept: the reader drains the pipe to its end, so head never
  // blocks on a full pipe and exits 0.
  EXPECT_EQ(output.size(), 65536u) << "kept up to the cap, the rest read and dropped";

  // A program that answers and then hangs with its output open: killed at
  // the limit, with what it said.
  output.clear();
  auto start = std::chrono::steady_clock::now();
  // exec replaces the shell, so the sleep keeps the same pid and holds the pipe open, and only the
  // 300 ms limit ends the read.
  const ProgramResult hung = run("echo enabled\nexec sleep 30\n", output, 300ms);
  EXPECT_EQ(hung.end, ProgramEnd::kTimedOut);
  EXPECT_EQ(output, "enabled\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // A program that ends while what it started keeps the output open: its
  // end is not held up.
  output.clear();
  start = std::chrono::steady_clock::now();
  // The background sleep keeps a copy of the pipe's write end after the script exits; the reader
  // stops soon after the script's end instead of waiting for end of file.
  const ProgramResult ended = run("sleep 30 &\necho enabled\nexit 0\n", output, 20s);
  EXPECT_TRUE(ended.Succeeded());
  EXPECT_EQ(output, "enabled\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ProgramRunnerTest, ProgramsRunSideBySide) {
  const std::string slow = Script("slow", "sleep 30\n");
  const std::string quick = Script("quick", "exit 0\n");
  ProgramResult slow_result;
  std::atomic<bool> slow_done{false};
  // This run blocks only its own thread; the five quick runs on this thread must all finish before
  // its three-second limit kills the slow one.
  std::thread hanging([&] {
    slow_result = Run(slow, {}, 3s);
    slow_done = true;
  });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Run(quick).Succeeded());
  EXPECT_FALSE(slow_done) << "a waiting run held up the others";
  hanging.join();
  EXPECT_EQ(slow_result.end, ProgramEnd::kTimedOut);
}

}  // namespace
}  // namespace platform::process
