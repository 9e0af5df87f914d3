/*
 * Checks engine activation from the outside: how the socket path is chosen, how a local server is
 * started and detached, when ConnectToEngine starts an engine and what it reports when the engine
 * ends at once, how EngineProcessRuns reads a process table, and what happens without a
 * registration. Engines are small shell scripts written into a TempDir, and the started ones
 * report their arguments, session, process id and input through a file. The tests set and unset
 * ZORAD_AUTOMATION_SOCKET and ZORAD_REGISTRATION for the whole process, so each test clears what
 * it sets before it ends.
 */
#include "platform/ipc/engine_activation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"

namespace platform::ipc {
namespace {

using platform::service::Registration;

// A stand-in engine program that writes down how it was started.
std::string FakeEngine(const zora_testing::TempDir& dir) {
  // The script adds its session, its process id and the target of its input to its own arguments,
  // then writes them to a temporary file and renames it, so a poller sees either nothing or the
  // whole line.
  const std::string out = dir.file("started");
  // The session is the sixth field of /proc/$$/stat; the script's own name is not part of "$@", so
  // the line begins with the first argument.
  const std::string program = dir.write("fake-engine",
                                        "#!/bin/sh\n"
                                        "set -- \"$@\" \"session=$(cut -d' ' -f6 /proc/$$/stat)\" \"pid=$$\"\n"
                                        "set -- \"$@\" \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                                        "echo \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

// Polls up to 500 times, 10 ms apart (about five seconds), and takes an empty text as not yet
// written; it returns an empty string when time runs out.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = zora_testing::TempDir::read(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(EngineActivationTest, TheSocketComesFromTheRegistrationUnlessOverridden) {
  Registration registration;
  registration.socket = "/run/zoradsvc/zorad.sock";
  ::unsetenv(kAutomationSocketVariable);
  EXPECT_EQ(AutomationSocketPath(registration), "/run/zoradsvc/zorad.sock");
  ::setenv(kAutomationSocketVariable, "/tmp/test.sock", 1);
  EXPECT_EQ(AutomationSocketPath(registration), "/tmp/test.sock");
  ::unsetenv(kAutomationSocketVariable);
}

TEST(EngineActivationTest, ALocalServerStartsDetachedWithItsHome) {
  zora_testing::TempDir dir;
  Registration registration;
  registration.program = FakeEngine(dir);
  registration.home = dir.path() + "/home dir";
  std::string error;
  ASSERT_TRUE(StartLocalServer(registration, &error)) << error;
  const std::string started = WaitForFile(dir.file("started"));
  ASSERT_FALSE(started.empty());
  // rfind with position 0 only matches at the start, so this checks that the line begins with the
  // arguments in their order, a home with a blank kept whole.
  EXPECT_EQ(started.rfind("--home " + registration.home + " --local-server ", 0), 0u) << started;
  // Its own session (it leads it), and nothing of ours on its input.
  const size_t session = started.find("session=") + 8;
  // The session id equals the process id only for a session leader, which setsid in the detached
  // child makes it.
  const size_t pid = started.find("pid=") + 4;
  EXPECT_EQ(started.substr(session, started.find(' ', session) - session),
            started.substr(pid, started.find(' ', pid) - pid));
  EXPECT_NE(started.find("stdin=/dev/null"), std::string::npos) << started;
}

TEST(EngineActivationTest, NobodyListeningStartsTheEngineUnlessItIsAService) {
  zora_testing::TempDir dir;
  Registration registration;
  registration.program = FakeEngine(dir);
  registration.home = dir.path();
  registration.socket = dir.file("run/zorad.sock");
  ::unsetenv(kAutomationSocketVariable);

  AutomationClient client;
  std::string error;
  registration.localService = "Ostrel FTP Server Service";
  // A registered service is never started from here: the connect fails at once, and the pause
  // gives a wrongly started engine time to write its file.
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", registration, &error, 200));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(zora_testing::TempDir::read(dir.file("started")).empty());

  // The fake engine never listens: it is started, and the wait ends.
  registration.localService.clear();
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", registration, &error, 300));
  EXPECT_FALSE(WaitForFile(dir.file("started")).empty());

  registration.program = dir.file("missing");
  // A missing program fails the executable check before any fork, so no engine runs and the error
  // holds the cannot-run words.
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", registration, &error, 300));
  EXPECT_NE(error.find("cannot be run"), std::string::npos) << error;
}

// An engine that cannot even open its log (a home that does not exist)
// says why on its standard error only: those words reach the user.
TEST(EngineActivationTest, AnEngineThatEndsAtItsStartIsHeardInItsOwnWords) {
  zora_testing::TempDir dir;
  Registration registration;
  // The script echoes $2, the value after --home, so the expected words name this missing folder.
  registration.home = dir.file("missing");
  registration.socket = dir.file("run/zorad.sock");
  registration.program = dir.write("ending-engine",
                                   "#!/bin/sh\n"
                                   "echo \"zoradsvc: cannot open $2/zoradsvc.lock: No such file or directory\" >&2\n"
                                   "exit 1\n");
  ::chmod(registration.program.c_str(), 0755);
  ::unsetenv(kAutomationSocketVariable);
  AutomationClient client;
  std::string error;
  bool ended = false;
  // The long timeout is not reached: the wait ends as soon as the engine's process is seen gone,
  // and |ended| tells that apart from a timeout.
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", registration, &error, 20000, &ended));
  EXPECT_TRUE(ended);
  EXPECT_NE(error.find("ended at its start. It said:\n\nzoradsvc: cannot open " + registration.home +
                       "/zoradsvc.lock: No such file or directory"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("says nothing more"), std::string::npos) << error;

  // Silent, and without a log: said so.
  registration.program = dir.write("silent-engine", "#!/bin/sh\nexit 1\n");
  ::chmod(registration.program.c_str(), 0755);
  // With no standard error output and no log, only the says-nothing-more words are added.
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", registration, &error, 20000, &ended));
  EXPECT_NE(error.find("says nothing more"), std::string::npos) << error;
}

TEST(EngineActivationTest, AnEngineRunsWhenAProcessOfItsProgramNamesItsHomeOrNone) {
  Registration registration;
  registration.program = "/usr/sbin/zoradsvc";
  registration.home = "/var/lib/zoradsvc";
  struct Case {
    std::string commandLine;  // NUL-separated
    bool runs;
  };
  using namespace std::string_literals;
  // A trailing slash on the home is ignored, a missing home counts as the registration's, --home=
  // is read like --home, and only the first argument's base name is compared, so a program named
  // as a later argument does not count.
  const Case cases[] = {
      {"/usr/sbin/zoradsvc\0--home\0/var/lib/zoradsvc/\0"s, true},
      {"zoradsvc\0"s, true},  // `sudo zoradsvc`: the installed engine's own home
      {"zoradsvc\0--home=/var/lib/zoradsvc\0--local-server\0"s, true},
      {"/usr/sbin/zoradsvc\0--home\0/srv/other\0"s, false},
      {"/usr/bin/vi\0/usr/sbin/zoradsvc\0"s, false},
      {""s, false},  // a kernel thread
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one case's process entry out of the next.
    zora_testing::TempDir proc;
    // A name that is not all digits is skipped, as /proc/self must be.
    proc.write("self", "");  // not a process
    proc.write("4242/cmdline", c.commandLine);
    proc.write("1/cmdline", "/sbin/init\0"s);
    EXPECT_EQ(EngineProcessRuns(registration, proc.path()), c.runs) << c.commandLine;
  }
}

TEST(EngineActivationTest, AMachineWithoutRegistrationSaysSo) {
  zora_testing::TempDir dir;
  ::setenv("ZORAD_REGISTRATION", dir.file("registration.json").c_str(), 1);
  AutomationClient client;
  std::string error;
  EXPECT_FALSE(ConnectToEngine(client, "ZServer", &error));
  EXPECT_NE(error.find("no engine is registered"), std::string::npos) << error;
  EXPECT_NE(error.find("registration.json is missing"), std::string::npos) << error;
  ::unsetenv("ZORAD_REGISTRATION");
}

}  // namespace
}  // namespace platform::ipc
