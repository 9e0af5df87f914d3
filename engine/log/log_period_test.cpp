/*
 * Checks the period arithmetic against hand-picked dates: next starts across leap days, year ends
 * and Sundays, the same-period test with a clock set back, the rotated name of each period, and
 * weekdays on both sides of 1970.
 */
#include "engine/log/log_period.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

DateTime Day(uint16_t year, uint16_t month, uint16_t day) {
  DateTime when;
  when.year = year;
  when.month = month;
  when.day = day;
  return when;
}

TEST(LogPeriodTest, NextPeriodStartByPeriod) {
  struct Case {
    int period;
    DateTime start;
    DateKey next;
  } cases[] = {
      {kLogPeriodDaily, Day(2024, 2, 28), 20240229},   // leap day
      {kLogPeriodDaily, Day(2023, 2, 28), 20230301},
      {kLogPeriodDaily, Day(2024, 12, 31), 20250101},
      {kLogPeriodWeekly, Day(2024, 8, 21), 20240825},  // Wednesday -> Sunday
      {kLogPeriodWeekly, Day(2024, 8, 25), 20240901},  // a Sunday -> the next one
      {kLogPeriodWeekly, Day(2024, 12, 29), 20250105},
      {kLogPeriodMonthly, Day(2024, 1, 31), 20240201},
      {kLogPeriodMonthly, Day(2024, 12, 1), 20250101},
      {kLogPeriodYearly, Day(2024, 1, 1), 20250101},
      {kLogPeriodSingle, Day(2024, 1, 1), kNeverDateKey},
      {0, Day(2024, 1, 1), kNeverDateKey},
      {6, Day(2024, 1, 1), kNeverDateKey},
  };
  for (const Case& c : cases) {
    // Prints the period and the start key, so a failing case can be told apart.
    EXPECT_EQ(NextPeriodStart(c.period, c.start), c.next) << c.period << " " << DateKeyOf(c.start);
  }
}

TEST(LogPeriodTest, SamePeriodAndAClockSetBack) {
  EXPECT_TRUE(IsSamePeriodForTesting(kLogPeriodDaily, Day(2024, 8, 24), Day(2024, 8, 24)));
  EXPECT_FALSE(IsSamePeriodForTesting(kLogPeriodDaily, Day(2024, 8, 24), Day(2024, 8, 25)));
  // An earlier now still counts as the same period, because only later dates reach the next start.
  EXPECT_TRUE(IsSamePeriodForTesting(kLogPeriodDaily, Day(2024, 8, 24), Day(2024, 8, 23)));
  // A single file's next start is kNeverDateKey, so even a far later date stays in the period.
  EXPECT_TRUE(IsSamePeriodForTesting(kLogPeriodSingle, Day(2024, 8, 24), Day(2099, 1, 1)));
}

TEST(LogPeriodTest, RotatedNames) {
  const DateTime start = Day(2024, 8, 4);
  EXPECT_EQ(RotatedLogName(kLogPeriodDaily, start, "server.log"), "2024-08-04-server.log");
  // Weekly names carry the full date, like daily ones.
  EXPECT_EQ(RotatedLogName(kLogPeriodWeekly, start, "server.log"), "2024-08-04-server.log");
  EXPECT_EQ(RotatedLogName(kLogPeriodMonthly, start, "server.log"), "2024-08-server.log");
  EXPECT_EQ(RotatedLogName(kLogPeriodYearly, start, "server.log"), "2024-server.log");
  EXPECT_EQ(RotatedLogName(kLogPeriodSingle, start, "server.log"), "server.log");
}

TEST(LogPeriodTest, DayOfWeek) {
  // 1970-01-01 is day 0; 1969-12-31 goes through the negative remainder.
  EXPECT_EQ(DayOfWeek(1970, 1, 1), 4);
  EXPECT_EQ(DayOfWeek(2024, 8, 25), 0);
  // 2000 is a leap year by the 400-year rule.
  EXPECT_EQ(DayOfWeek(2000, 2, 29), 2);
  EXPECT_EQ(DayOfWeek(1969, 12, 31), 3);
}

}  // namespace
}  // namespace ZORAD
