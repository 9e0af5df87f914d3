#include "engine/log/log_budget.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>

namespace ZORAD {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr auto kOrdinary = CLogBudget::LineKind::kOrdinary;
constexpr auto kKept = CLogBudget::LineKind::kKept;

uint32_t Address(const char* text) { return inet_addr(text); }

uint32_t Numbered(int block, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "10.%d.%d.%d", block, n / 250, 1 + n % 250);
  return Address(text);
}

struct Told {
  std::vector<CLogBudget::Skipped> lines;
  bool Take(CLogBudget& budget, uint32_t address, size_t bytes, CLogBudget::LineKind kind = kOrdinary) {
    lines.clear();
    return budget.Take(address, kind, bytes, lines);
  }
};

TEST(LogBudget, ReconnectingBuysNothingAndTheSkipsAreToldInTheAddressesWords) {
  // The engine's own figures: whatever kind of line and however many
  // connections, one address writes its 4 MiB burst (less the eighth kept
  // for its logins and uploads) and then 2 MiB a minute.
  ManualClock clock;
  CLogBudget budget(clock);
  Told told;
  uint64_t written = 0;
  for (int second = 0; second < 120; ++second) {
    for (int line = 0; line < 1000; ++line) {
      if (told.Take(budget, Address("10.0.0.1"), 300)) written += 300;
    }
    clock.Advance(1000);
  }
  EXPECT_LE(written, (4 + 2 * 2) * kMiB);
  EXPECT_GE(written, (4 + 2 * 2) * kMiB - 2 * kMiB);
  std::vector<CLogBudget::Skipped> untold;
  budget.TakeUntold(untold);
  ASSERT_EQ(untold.size(), 1u);
  EXPECT_EQ(budget.SkippedText(CLogBudget::Skipped{CLogBudget::Skipped::Scope::kSource, "10.0.0.1", 1, 7}),
            "skipped 7 lines of 10.0.0.1: one address may log 4096 KiB at once and 2048 KiB a minute");
  EXPECT_EQ(budget.SkippedText(CLogBudget::Skipped{CLogBudget::Skipped::Scope::kWholeLog, "", 0, 7}),
            "skipped 7 lines: the whole log may grow by 65536 KiB at once and 16384 KiB a minute");
}

TEST(LogBudget, ManyAddressesTogetherStayWithinTheWholeLogsAllowance) {
  ManualClock clock;
  CLogBudget budget(clock);
  Told told;
  uint64_t written = 0;
  for (int second = 0; second < 60; ++second) {
    for (int n = 0; n < 200; ++n) {
      for (int line = 0; line < 20; ++line) {
        if (told.Take(budget, Numbered(1, n), 4000, line % 2 == 0 ? kOrdinary : kKept)) written += 4000;
      }
    }
    clock.Advance(1000);
  }
  EXPECT_LE(written, (64 + 16) * kMiB);
}

TEST(LogBudget, AVictimBesideTheQuietReserveAttackHasItsLinesWrittenAndTheSkipsAreToldWithinAMinute) {
  // Thirteen addresses spend their bursts and a hundred more about 200 KiB
  // each; then twenty addresses send 150 NOOPs a second each (a command
  // and a reply line, about 160 bytes), below their own rate, for five
  // minutes. A victim from another address logs in, uploads five files and
  // deletes them, each minute. (Before, the twenty drew on the reserve for
  // quiet addresses for as long as they went on: the victim lost its lines,
  // and the whole log's skips were never told.)
  ManualClock clock;
  CLogBudget budget(clock);
  Told told;
  for (int n = 0; n < 13; ++n) {
    while (told.Take(budget, Numbered(1, n), 4 * kKiB)) {
    }
  }
  for (int n = 0; n < 100; ++n) {
    for (int line = 0; line < 50; ++line) told.Take(budget, Numbered(2, n), 4 * kKiB);
  }
  std::vector<CLogBudget::Skipped> due;
  Tick wholeLogToldAt = 0;
  int victimLines = 0, victimWritten = 0;
  const uint32_t victim = Address("192.0.2.7");
  for (int tenth = 0; tenth < 3000; ++tenth) {
    for (int n = 0; n < 20; ++n) {
      for (int noop = 0; noop < 15; ++noop) {
        told.Take(budget, Numbered(3, n), 80);
        told.Take(budget, Numbered(3, n), 80);
      }
    }
    if (tenth % 600 == 300) {
      // USER, 331, PASS, 230, "user logined"; five times STOR, 150, 226,
      // "finished uploading" and DELE, 250.
      for (int line = 0; line < 5 + 5 * 6; ++line) {
        ++victimLines;
        victimWritten += told.Take(budget, victim, 100, kKept);
      }
    }
    clock.Advance(100);
    if (tenth % 10 == 0) {
      due.clear();
      budget.TakeDue(due);
      for (const auto& skipped : due) {
        if (skipped.scope == CLogBudget::Skipped::Scope::kWholeLog && wholeLogToldAt == 0) wholeLogToldAt = clock.Now();
      }
    }
  }
  EXPECT_EQ(victimWritten, victimLines);
  EXPECT_NE(wholeLogToldAt, 0u);
  EXPECT_LE(wholeLogToldAt, 1000u + 61000);
}

}  // namespace
}  // namespace ZORAD
