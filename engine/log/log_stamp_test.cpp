/*
 * Checks that a stamp is written as exactly twenty characters after existing text and read back
 * with its weekday, and that malformed, short or impossible stamps are refused.
 */
#include "engine/log/log_stamp.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(LogStampTest, FormatsTwentyCharactersAndReadsThemBack) {
  DateTime when;
  when.year = 2024;
  when.month = 2;
  when.day = 29;
  when.hour = 7;
  when.minute = 5;
  when.second = 9;
  std::string line = "x";
  AppendLogStamp(line, when);
  // Single-digit fields are zero-padded.
  EXPECT_EQ(line, "x2024-02-29 07:05:09 ");

  const auto read = ParseLogStamp("2024-02-29 07:05:09 rest");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->year, 2024);
  EXPECT_EQ(read->day, 29);
  EXPECT_EQ(read->second, 9);
  EXPECT_EQ(read->dayOfWeek, 4);  // a Thursday
}

TEST(LogStampTest, RefusesWhatIsNotAStamp) {
  // The second text lacks the trailing blank, so it is one character short.
  for (const char* text : {"", "2024-02-29 07:05:09", "2023-02-29 07:05:09 ", "2024-13-01 00:00:00 ",
                           "2024-01-01 24:00:00 ", "2024-01-01T00:00:00 ", "20x4-01-01 00:00:00 ",
                           "old line\r\nmore text"}) {
    EXPECT_FALSE(ParseLogStamp(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace ZORAD
