/*
 * Tests the exception log's line format, its silent failure and its bounds. Each test gets a fresh
 * home folder from the fixture. The bounds test swaps in a clock it controls through
 * SetExceptionLogClockForTesting. The gate is shared by the whole process, so that test puts the
 * steady clock back at its end.
 */
#include "admin/base/exception_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using ::testing::MatchesRegex;

class ExceptionLogTest : public ::testing::Test {
 protected:
  ExceptionLogTest() { SetHomeFolder(dir_.file("home")); }
  ~ExceptionLogTest() override { SetHomeFolder(""); }
  zora_testing::TempDir dir_;
};

TEST_F(ExceptionLogTest, AppendsOneStampedLinePerException) {
  // An earlier line is kept, which shows the file is appended to and not rewritten.
  dir_.write("home/appexception.log", "earlier line\r\n");
  LogException(TMyException("E_VNC: boom"));
  LogException(Exception("xml string load"));
  // The message is written unchanged: '&' and '<' are not escaped.
  LogException(std::runtime_error("std & other <text>"));

  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, MatchesRegex("earlier line\r\n"
                                "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} E_VNC: boom\r\n"
                                "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} xml string load\r\n"
                                "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} std & other <text>\r\n"));
}

TEST_F(ExceptionLogTest, CreatesTheHomeFolderAndFailsSilently) {
  LogException(Exception("first"));
  EXPECT_NE(zora_testing::TempDir::read(ExceptionLogPath()).find("first\r\n"), std::string::npos);

  // With a file where a folder should be, mkdir fails under it, so no file can be opened and the
  // line is dropped.
  dir_.write("blocker", "a file where a folder should be");
  SetHomeFolder(dir_.file("blocker/home"));
  LogException(Exception("lost"));  // nowhere to write: no throw, no crash
}

size_t Count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST_F(ExceptionLogTest, ARepeatingFaultIsBoundedAndItsSkipsAreToldWithinAMinuteAndAtTheEnd) {
  platform::log::Tick now = 1000;
  // The lambda reads now by reference, so moving now moves the gate's clock; the clock reset at
  // the end keeps the gate from holding a reference to this dead local.
  SetExceptionLogClockForTesting([&now] { return now; });
  // A step of the window's timer failing at every tick, then another.
  for (int i = 0; i < 1000; ++i) LogException(TMyException("E_GT_USS:  the engine gave no statistics"));
  LogException(TMyException("E_LT_ULE:  out of memory"));
  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  const size_t written = Count(log, "E_GT_USS:");
  // Each message is 40 bytes, so the 16 KiB source bound allows fewer than 16384 / 40 = 409 of
  // them. The upper limit holds even before the stamp and CR LF are added.
  EXPECT_GT(written, 100u);
  EXPECT_LT(written, 16u * 1024 / 40);
  // Another tag is another source with its own bound, so its one line gets through while the first
  // source is being skipped.
  EXPECT_EQ(Count(log, "E_LT_ULE:  out of memory\r\n"), 1u);

  // Advancing by kTellAfterMs makes the waiting skips due, so TellExceptionLogSkips writes them in
  // one line.
  now += platform::log::LineGate::kTellAfterMs;
  TellExceptionLogSkips();
  log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_EQ(Count(log, " skipped " + std::to_string(1000 - written) +
                           " lines of E_GT_USS: one source may log 16 KiB at once and 4 KiB a minute\r\n"),
            1u);

  for (int i = 0; i < 300; ++i) LogException(TMyException("E_GT_USS:  the engine gave no statistics"));
  // More lines from the same source are skipped and counted as untold until something tells them.
  const uint64_t untold = UntoldExceptionLines();
  EXPECT_GT(untold, 0u);
  CloseExceptionLog();
  // CloseExceptionLog tells every skip, so the count the crash handler would read drops to 0.
  EXPECT_EQ(UntoldExceptionLines(), 0u);
  EXPECT_EQ(Count(zora_testing::TempDir::read(ExceptionLogPath()),
                  " skipped " + std::to_string(untold) + " lines of E_GT_USS: "),
            1u);
  SetExceptionLogClockForTesting(platform::log::SteadyMilliseconds);
}

// A TMyException is caught as Exception, and both Message and what give the text unchanged.
TEST(TMyExceptionTest, IsCaughtAsTheProgramException) {
  try {
    throw TMyException("E_GT_USS:  tick");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "E_GT_USS:  tick");
    EXPECT_STREQ(e.what(), "E_GT_USS:  tick");
  }
}

}  // namespace
}  // namespace ZORASRV
