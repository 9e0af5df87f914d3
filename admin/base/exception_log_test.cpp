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
  dir_.write("home/appexception.log", "earlier line\r\n");
  LogException(TMyException("E_VNC: boom"));
  LogException(Exception("xml string load"));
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

  dir_.write("blocker", "a file where a folder should be");
  SetHomeFolder(dir_.file("blocker/home"));
  LogException(Exception("lost"));  // nowhere to write: no throw, no crash
}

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
