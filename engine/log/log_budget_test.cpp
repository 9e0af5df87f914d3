#include "engine/log/log_budget.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(LogBudget, LinesWithinThePeriodsBytesAreWritten) {
  ManualClock clock;
  CLogBudget budget(clock, 1000, 60000);
  for (int i = 0; i < 10; ++i) {
    const auto decision = budget.Take(100);
    EXPECT_TRUE(decision.write) << i;
    EXPECT_EQ(decision.skippedBefore, 0u);
  }
  EXPECT_EQ(budget.TakeUntold(), 0u);
}

TEST(LogBudget, AFloodIsSkippedUntilTheNextPeriodWhichTellsHowManyFirst) {
  ManualClock clock;
  CLogBudget budget(clock, 1000, 60000);
  EXPECT_TRUE(budget.Take(900).write);
  EXPECT_FALSE(budget.Take(200).write);
  // Once skipping, a line that would still fit is skipped as well.
  EXPECT_FALSE(budget.Take(50).write);
  clock.Advance(59999);
  EXPECT_FALSE(budget.Take(10).write);

  clock.Advance(1);
  const auto next = budget.Take(10);
  EXPECT_TRUE(next.write);
  EXPECT_EQ(next.skippedBefore, 3u);
  EXPECT_EQ(budget.TakeUntold(), 0u);
}

TEST(LogBudget, SkipsStillUntoldWhenTheConnectionEndsAreToldOnce) {
  ManualClock clock;
  CLogBudget budget(clock, 100, 60000);
  EXPECT_FALSE(budget.Take(101).write);
  EXPECT_FALSE(budget.Take(1).write);
  EXPECT_EQ(budget.TakeUntold(), 2u);
  EXPECT_EQ(budget.TakeUntold(), 0u);
  clock.Advance(60000);
  EXPECT_EQ(budget.Take(1).skippedBefore, 0u);
}

TEST(LogBudget, TheDefaultIsOneMebibyteAMinute) {
  ManualClock clock;
  CLogBudget budget(clock);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(budget.Take(4096).write) << i;
  EXPECT_FALSE(budget.Take(1).write);
  EXPECT_EQ(budget.SkippedText(7), "skipped 7 command and reply lines: over 1024 KiB of log in 60 s");
}

}  // namespace
}  // namespace ZORAD
