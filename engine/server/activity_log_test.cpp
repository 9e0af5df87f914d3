/*
 * Checks the stamped line formats against a whole-file regex, shows that writes made while closed
 * are lost, shows that a failed Open leaves the writer closed, and checks that the global writer
 * is made only once.
 */
#include "engine/server/activity_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

TEST(ActivityLogTest, WritesStampedPlainAndSessionLinesAfterWhatIsThere) {
  zora_testing::TempDir dir;
  // The file already holds a line, so matching the whole text also proves that Open appends rather
  // than truncates.
  const std::string path = dir.write("server.log", "old line\r\n");
  CActivityLog log;
  log.WriteLine("lost: not open");
  log.Open("default", path);
  EXPECT_TRUE(log.IsOpen());
  log.WriteLine("Starting server: port number 21, ip 0.0.0.0");
  log.WriteSession(1, ::inet_addr("127.0.0.1"), "unknown", "new client connected");
  log.WriteSession(123456789, ::inet_addr("10.1.2.3"), "bob", "PASS ******");
  log.Close();
  log.WriteLine("lost: closed");

  const std::string text = zora_testing::TempDir::read(path);
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
  // regex_match must cover the entire file, so a line written before Open or after Close would
  // make the test fail.
  const std::regex expected("old line\r\n" + stamp + "Starting server: port number 21, ip 0\\.0\\.0\\.0\r\n" + stamp +
                            R"(\[00000001\] unknown\(127\.0\.0\.1\) > new client connected \r\n)" + stamp +
                            R"(\[123456789\] bob\(10\.1\.2\.3\) > PASS \*\*\*\*\*\* \r\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(ActivityLogTest, OpenFailureThrowsAndLeavesTheWriterClosed) {
  zora_testing::TempDir dir;
  CActivityLog log;
  log.Open("default", dir.file("a.log"));
  // The first Open succeeded, so this shows the second Open closed that file before it failed on
  // the missing directory.
  EXPECT_THROW(log.Open("default", dir.file("missing/b.log")), CException);
  EXPECT_FALSE(log.IsOpen());
}

TEST(ActivityLogTest, GlobalWriterLifecycle) {
  EXPECT_EQ(GetActivityLog(), nullptr);
  CreateActivityLog();
  CActivityLog* first = GetActivityLog();
  ASSERT_NE(first, nullptr);
  CreateActivityLog();
  EXPECT_EQ(GetActivityLog(), first);
  DeleteActivityLog();
  EXPECT_EQ(GetActivityLog(), nullptr);
}

}  // namespace
}  // namespace ZORAD
