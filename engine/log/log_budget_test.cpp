#include "engine/log/log_budget.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace ZORAD {
namespace {

constexpr uint64_t kMiB = 1024 * CLogBudget::kKiB;

uint32_t Address(const char* text) { return inet_addr(text); }

// Small limits: an address 1000 bytes at once and 600 a minute, the whole
// log 4000 and 2400, a table of 4 addresses.
CLogBudget::Limits Small() {
  CLogBudget::Limits limits;
  limits.addressBurst = 1000;
  limits.addressPerMinute = 600;
  limits.serverBurst = 4000;
  limits.serverPerMinute = 2400;
  limits.maxAddresses = 4;
  return limits;
}

struct Told {
  std::vector<CLogBudget::Skipped> lines;
  bool Take(CLogBudget& budget, const char* address, size_t bytes) {
    lines.clear();
    return budget.Take(Address(address), bytes, lines);
  }
};

TEST(LogBudget, AnAddressOverItsBurstIsSkippedUntilItHoldsAQuarterAgainThenTheCountIsToldFirst) {
  ManualClock clock;
  CLogBudget budget(clock, Small());
  Told told;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(told.Take(budget, "10.0.0.1", 100)) << i;
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 100));
  clock.Advance(20000);  // 200 bytes back: a line fits, but a quarter has not grown back
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 10));
  clock.Advance(5000);  // 250: a quarter
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 10));
  ASSERT_EQ(told.lines.size(), 1u);
  EXPECT_FALSE(told.lines[0].wholeLog);
  EXPECT_EQ(told.lines[0].address, Address("10.0.0.1"));
  EXPECT_EQ(told.lines[0].lines, 2u);
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 10));
  EXPECT_TRUE(told.lines.empty());
}

TEST(LogBudget, AddressesHaveAllowancesOfTheirOwn) {
  ManualClock clock;
  CLogBudget budget(clock, Small());
  Told told;
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 1000));
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 1));
  EXPECT_TRUE(told.Take(budget, "10.0.0.2", 1000));
}

TEST(LogBudget, TheWholeLogStopsBusyAddressesAtThreeQuartersAndKeepsTheRestForQuietOnes) {
  ManualClock clock;
  CLogBudget::Limits limits = Small();
  limits.serverBurst = 2000;  // a reserve of 500; busy addresses start again at 1000
  limits.serverPerMinute = 1200;
  CLogBudget budget(clock, limits);
  Told told;
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 900));
  ASSERT_TRUE(told.Take(budget, "10.0.0.2", 700));  // quiet until now: may go into the reserve
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 50));  // busy: 900 of its 1000 used
  // A quiet address still logs, down to the last byte.
  EXPECT_TRUE(told.Take(budget, "10.0.0.3", 60));
  EXPECT_TRUE(told.Take(budget, "10.0.0.3", 1));
  EXPECT_FALSE(told.Take(budget, "10.0.0.3", 400));
  // It must hold half again before busy addresses write; then the whole
  // log's skips are told first.
  clock.Advance(33000);
  EXPECT_FALSE(told.Take(budget, "10.0.0.2", 10));
  clock.Advance(100);
  ASSERT_TRUE(told.Take(budget, "10.0.0.2", 10));
  ASSERT_EQ(told.lines.size(), 1u);
  EXPECT_TRUE(told.lines[0].wholeLog);
  EXPECT_EQ(told.lines[0].lines, 3u);
}

TEST(LogBudget, TheTableStaysBoundedAndTellsTheSkipsOfAnAddressItLetsGo) {
  ManualClock clock;
  CLogBudget budget(clock, Small());
  Told told;
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 1000));
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 1));
  for (const char* other : {"10.0.0.2", "10.0.0.3", "10.0.0.4"}) ASSERT_TRUE(told.Take(budget, other, 1));
  EXPECT_EQ(budget.AddressCountForTesting(), 4u);
  // A fifth address pushes out the least recently seen, 10.0.0.1.
  ASSERT_TRUE(told.Take(budget, "10.0.0.5", 1));
  EXPECT_EQ(budget.AddressCountForTesting(), 4u);
  ASSERT_EQ(told.lines.size(), 1u);
  EXPECT_EQ(told.lines[0].address, Address("10.0.0.1"));
  EXPECT_EQ(told.lines[0].lines, 1u);
}

TEST(LogBudget, AddressesWhoseAllowanceGrewBackWholeAreForgotten) {
  ManualClock clock;
  CLogBudget budget(clock, Small());
  Told told;
  ASSERT_TRUE(told.Take(budget, "10.0.0.1", 600));
  ASSERT_TRUE(told.Take(budget, "10.0.0.2", 1));
  ASSERT_TRUE(told.Take(budget, "10.0.0.3", 1));
  clock.Advance(59999);  // 10.0.0.1 is one byte short of full
  ASSERT_TRUE(told.Take(budget, "10.0.0.4", 1));
  EXPECT_EQ(budget.AddressCountForTesting(), 4u);
  clock.Advance(1);
  ASSERT_TRUE(told.Take(budget, "10.0.0.4", 1));
  EXPECT_EQ(budget.AddressCountForTesting(), 2u);  // 10.0.0.1 and the full 10.0.0.2 left; 10.0.0.3 waits its turn
}

TEST(LogBudget, ReconnectingBuysNothingAndTransferLinesAreSkippedLikeTheRest) {
  // The engine's own figures: whatever kind of line and however many
  // connections, one address writes its 4 MiB burst and then 2 MiB a
  // minute.
  ManualClock clock;
  CLogBudget budget(clock);
  Told told;
  uint64_t written = 0;
  for (int second = 0; second < 120; ++second) {
    for (int line = 0; line < 1000; ++line) {
      if (told.Take(budget, "10.0.0.1", 300)) written += 300;
    }
    clock.Advance(1000);
  }
  EXPECT_LE(written, (4 + 2 * 2) * kMiB);
  EXPECT_GE(written, (4 + 2 * 2) * kMiB - 2 * kMiB);
  EXPECT_FALSE(told.Take(budget, "10.0.0.1", 5 * kMiB));
  std::vector<CLogBudget::Skipped> untold;
  budget.TakeUntold(untold);
  ASSERT_EQ(untold.size(), 1u);
  EXPECT_GT(untold[0].lines, 0u);
  EXPECT_EQ(budget.SkippedText(CLogBudget::Skipped{false, Address("10.0.0.1"), 7}),
            "skipped 7 lines of 10.0.0.1: one address may log 4096 KiB at once and 2048 KiB a minute");
  EXPECT_EQ(budget.SkippedText(CLogBudget::Skipped{true, 0, 7}),
            "skipped 7 lines: the whole log may grow by 65536 KiB at once and 16384 KiB a minute");
  untold.clear();
  budget.TakeUntold(untold);
  EXPECT_TRUE(untold.empty());  // told once
}

TEST(LogBudget, ManyAddressesTogetherStayWithinTheWholeLogsAllowance) {
  ManualClock clock;
  CLogBudget budget(clock);
  Told told;
  uint64_t written = 0;
  char address[32];
  for (int second = 0; second < 60; ++second) {
    for (int n = 0; n < 200; ++n) {
      std::snprintf(address, sizeof address, "10.1.%d.%d", n / 250, n % 250);
      for (int line = 0; line < 20; ++line) {
        if (told.Take(budget, address, 4000)) written += 4000;
      }
    }
    clock.Advance(1000);
  }
  EXPECT_LE(written, (64 + 16) * kMiB);
}

}  // namespace
}  // namespace ZORAD
