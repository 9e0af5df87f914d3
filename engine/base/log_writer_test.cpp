#include "engine/base/log_writer.h"

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using zora_testing::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text does not end with a whole line";
  return lines;
}

TEST(LogWriter, AppendsStampedLinesToWhatTheFileHeld) {
  TempDir dir;
  std::string path = dir.write("ftpd.log", "earlier\r\n");
  CLogWriter log;
  ASSERT_EQ(log.Open(path), 0);
  log.WriteLine("zoradsvc initialize failed");
  log.WriteLine("file zorad.xml load failed");
  auto lines = Lines(TempDir::read(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier");
  std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, stamp));
  EXPECT_EQ(m[1], "zoradsvc initialize failed");
  ASSERT_TRUE(std::regex_match(lines[2], m, stamp));
  EXPECT_EQ(m[1], "file zorad.xml load failed");
  EXPECT_EQ(log.Close(), 0);
  EXPECT_EQ(log.Close(), 1);
}

TEST(LogWriter, CutsFormattedTextsAt512Bytes) {
  TempDir dir;
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(dir.file("ftpd.log")), 0);
  ErrorLogFormat("%s", std::string(2000, 'x').c_str());
  DeleteErrorLog();
  auto lines = Lines(TempDir::read(dir.file("ftpd.log")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 20u + 512u);
}

TEST(LogWriter, ReportsAFolderItCannotWriteInto) {
  TempDir dir;
  CLogWriter log;
  EXPECT_NE(log.Open(dir.file("missing/ftpd.log")), 0);
  log.WriteLine("goes nowhere");  // must not crash
}

TEST(LogWriter, ConcurrentWritersGiveWholeLines) {
  TempDir dir;
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(dir.file("ftpd.log")), 0);
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) ErrorLogFormat("thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
    });
  for (auto& th : threads) th.join();
  DeleteErrorLog();
  ErrorLogLine("after deletion: dropped");

  auto lines = Lines(TempDir::read(dir.file("ftpd.log")));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread (\d) line \d+ ([a-h])\2{99})");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1]));
  }
}

}  // namespace
}  // namespace ZORAD
