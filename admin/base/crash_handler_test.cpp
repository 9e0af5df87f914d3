/*
 * Checks the crash handler by crashing forked children, so only the child dies. The parent then
 * reads the log that the child wrote in the fixture's temporary home. The fixture sets the home
 * folder before the fork, so the child inherits it and InstallCrashHandler fixes the log path from
 * it. MinuteStamp brackets the crashes, so the stamp the handler formats by hand can be compared
 * with the local time from strftime.
 */
#include "admin/base/crash_handler.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using ::testing::MatchesRegex;

// Minute precision: a stamp written between the two calls matches one of them even when a minute
// boundary falls in between.
std::string MinuteStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
  return buffer;
}

// Runs |crash| in a child that installed the handler; returns the signal
// that ended the child (0 when it was not ended by a signal).
template <typename Crash>
int CrashInChild(Crash crash) {
  pid_t child = fork();
  if (child == 0) {
    // Installing only in the child leaves the parent's signal actions as they were.
    InstallCrashHandler();
    crash();
    // _exit skips the child's static destructors and atexit work; reaching it means the crash did
    // not end the child, and 0 is reported.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child that ended normally gives 0, which never equals a signal number.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  CrashHandlerTest() { SetHomeFolder(dir_.file("home")); }
  ~CrashHandlerTest() override { SetHomeFolder(""); }
  zora_testing::TempDir dir_;
};

TEST_F(CrashHandlerTest, WritesOneLineAndStillEndsTheProcess) {
  std::string before = MinuteStamp();
  EXPECT_EQ(CrashInChild([] { raise(SIGSEGV); }), SIGSEGV);
  EXPECT_EQ(CrashInChild([] { abort(); }), SIGABRT);
  std::string after = MinuteStamp();

  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UnhandledException: SIGSEGV\r\n"
                                "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UnhandledException: SIGABRT\r\n"));
  // The stamp written by hand inside the handler is the local time.
  std::string stamp = log.substr(0, 16);
  // Both crashes fall between before and after, so the first line's minute is one of the two.
  EXPECT_TRUE(stamp == before || stamp == after) << stamp << " not " << before << " or " << after;
}

TEST_F(CrashHandlerTest, TellsTheLinesTheLogsBoundsSkippedBeforeItsLastWord) {
  EXPECT_EQ(CrashInChild([] {
              // A thousand lines from one tag go past the per-source bound, so some are skipped
              // and still untold when SIGSEGV arrives.
              for (int i = 0; i < 1000; ++i) LogException(std::runtime_error("E_GT_UCS:  again"));
              raise(SIGSEGV);
            }),
            SIGSEGV);
  const std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  // The log holds the written exception lines, the skip line and the crash line, so the newlines
  // minus two are the written lines. The skip line must then report 1000 minus that count.
  const size_t written = static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) - 2;
  EXPECT_THAT(
      log, ::testing::HasSubstr(" skipped " + std::to_string(1000 - written) + " lines not told before the crash\r\n"));
  EXPECT_THAT(log, ::testing::EndsWith(" UnhandledException: SIGSEGV\r\n"));
}

}  // namespace
}  // namespace ZORASRV
