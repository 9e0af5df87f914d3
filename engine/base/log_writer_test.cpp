#include "engine/base/log_writer.h"

#include <memory>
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
  // A byte that is no UTF-8 never reaches the file as it came.
  log.WriteLine("welcome file /srv/caf\xE9\x9B[2J.txt: \u00E9");
  auto lines = Lines(TempDir::read(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier");
  std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, stamp));
  EXPECT_EQ(m[1], "zoradsvc initialize failed");
  ASSERT_TRUE(std::regex_match(lines[2], m, stamp));
  EXPECT_EQ(m[1], "file zorad.xml load failed");
  EXPECT_EQ(lines[3].substr(20), "welcome file /srv/caf\\xE9\\x9B[2J.txt: \u00E9");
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

TEST(LogWriter, EachSourceAndTheWholeLogAreBoundedKeptLinesFirstAndEverySkipIsToldWithinAMinute) {
  TempDir dir;
  platform::log::Tick now = 1000;
  auto log = std::make_unique<CLogWriter>([&now] { return now; });
  ASSERT_EQ(log->Open(dir.file("ftpd.log")), 0);
  auto count = [&](const std::string& part) {
    const std::string text = TempDir::read(dir.file("ftpd.log"));
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  // A program that cannot start, its event over and over: its source (the
  // text before the first ':') is stopped at its allowance, others are not.
  const std::string event = "event onfile_downloaded: program \"/nowhere\" not started: No such file or directory";
  for (int i = 0; i < 2000; ++i) log->WriteLine(event);
  const size_t events = count("event onfile_downloaded: program");
  EXPECT_GT(events, 100u);
  EXPECT_LT(events, 32u * 1024 / event.size());
  log->WriteLine("file zoradreply.xml load failed");
  EXPECT_EQ(count("file zoradreply.xml load failed"), 1u);

  // Nothing more from it: its skips are told within a minute all the same.
  now += platform::log::LineGate::kTellAfterMs - 1;
  log->TellDueSkips();
  EXPECT_EQ(count("skipped"), 0u);
  now += 1;
  log->TellDueSkips();
  EXPECT_EQ(count(" skipped " + std::to_string(2000 - events) +
                  " lines of event onfile_downloaded: one source may log 32 KiB at once and 8 KiB a minute\r\n"),
            1u);

  // Many sources together are stopped at the whole log's allowance, short
  // of its last eighth: a refusal of an administrators' peer, a kept line,
  // is still written.
  for (int source = 0; source < 400; ++source) {
    for (int i = 0; i < 20; ++i) log->WriteLine("source " + std::to_string(source) + ": " + std::string(100, 'x'));
  }
  log->WriteLine("automation client refused: uid 1000, pid 7 is no administrator",
                 {"automation client refused: uid 1000", platform::log::LineKind::kKept});
  EXPECT_EQ(count("is no administrator"), 1u);
  EXPECT_LT(TempDir::read(dir.file("ftpd.log")).size(), 600u * 1024);

  // What is still untold is told when the log closes.
  log.reset();
  EXPECT_EQ(count("lines: the whole log may grow by 512 KiB at once and 128 KiB a minute\r\n"), 1u);
}

}  // namespace
}  // namespace ZORAD
