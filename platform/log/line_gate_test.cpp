#include "platform/log/line_gate.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/log/skipped_text.h"

namespace platform::log {
namespace {

using Scope = LineGate::Skipped::Scope;
constexpr LineKind kOrdinary = LineKind::kOrdinary;
constexpr LineKind kKept = LineKind::kKept;

// A source 1600 units at once and 800 a minute, the whole log 6400 and
// 1600, a table of 64 sources.
LineGateLimits Small() {
  LineGateLimits limits;
  limits.sourceBurst = 1600;
  limits.sourcePerMinute = 800;
  limits.logBurst = 6400;
  limits.logPerMinute = 1600;
  limits.maxSources = 64;
  return limits;
}

// A gate and its clock; the skips told before the last line in |told|.
struct Gate {
  explicit Gate(const LineGateLimits& limits = Small()) : gate(limits, now) {}
  bool Take(const std::string& source, uint64_t bytes, LineKind kind = kOrdinary) {
    told.clear();
    return gate.Take(source, kind, bytes, now, told);
  }
  // Lines of |bytes| from |source| until one is skipped; the units written.
  uint64_t Flood(const std::string& source, uint64_t bytes) {
    uint64_t written = 0;
    while (Take(source, bytes)) written += bytes;
    return written;
  }
  std::vector<LineGate::Skipped> Due() {
    std::vector<LineGate::Skipped> due;
    gate.TakeDue(now, due);
    return due;
  }
  Tick now = 1000;
  LineGate gate;
  std::vector<LineGate::Skipped> told;
};

TEST(LineGate, ASourceOverItsAllowanceIsSkippedUntilItHoldsAQuarterAgainThenItsCountIsToldFirst) {
  Gate g;
  EXPECT_EQ(g.Flood("a", 100), 1400u);  // an eighth stays for kept lines
  EXPECT_TRUE(g.Take("b", 100));        // other sources have their own
  g.now += 7500;                        // 100 back: a line fits, but a quarter has not grown back
  EXPECT_FALSE(g.Take("a", 10));
  g.now += 7500;  // 100 more: a quarter
  ASSERT_TRUE(g.Take("a", 10));
  ASSERT_EQ(g.told.size(), 1u);
  EXPECT_EQ(g.told[0].scope, Scope::kSource);
  EXPECT_EQ(g.told[0].source, "a");
  EXPECT_EQ(g.told[0].lines, 2u);
  ASSERT_TRUE(g.Take("a", 10));
  EXPECT_TRUE(g.told.empty());  // told once
}

TEST(LineGate, ASourcesSkipsAreToldAtMostOnceAMinuteWithTheirCountWhileItsKeptLinesPass) {
  // A busy client: its ordinary lines are skipped, its kept lines (a login,
  // an upload) still pass, one of each every second for ten minutes. Every
  // kept line had a telling line before it ("skipped 1 line of ..."); now
  // they gather and are told once a minute at most, every one within a
  // minute all the same.
  Gate g;
  uint64_t skipped = 0, toldLines = 0;
  size_t tellings = 0;
  const auto count = [&](const std::vector<LineGate::Skipped>& told) {
    tellings += told.size();
    for (const auto& s : told) toldLines += s.lines;
  };
  g.Flood("a", 100);
  ++skipped;
  for (int second = 0; second < 600; ++second) {
    if (!g.Take("a", 100)) ++skipped;
    count(g.told);
    ASSERT_TRUE(g.Take("a", 10, kKept)) << second;
    count(g.told);
    count(g.Due());
    g.now += 1000;
  }
  EXPECT_LE(tellings, 11u);
  EXPECT_GE(skipped, 500u);  // most of them: each had its own telling line before
  g.now += LineGate::kTellApartMs;
  count(g.Due());
  EXPECT_EQ(toldLines, skipped);
  EXPECT_EQ(g.gate.UntoldLines(), 0u);
}

TEST(LineGate, KeptLinesHaveWhatNoFloodOfOrdinaryLinesCanSpend) {
  Gate g;
  // One source: its ordinary lines leave the last eighth (200) to its
  // kept lines, which may spend it to the last unit.
  g.Flood("a", 100);
  EXPECT_TRUE(g.Take("a", 150, kKept));
  EXPECT_TRUE(g.Take("a", 50, kKept));
  EXPECT_FALSE(g.Take("a", 1, kKept));
  // Many sources: their ordinary lines leave the whole log's last eighth
  // (800) to kept lines.
  for (int source = 0; source < 60; ++source) g.Flood("s" + std::to_string(source), 10);
  EXPECT_FALSE(g.Take("late", 10));
  for (int line = 0; line < 40; ++line) ASSERT_TRUE(g.Take("late", 10, kKept)) << line;
}

TEST(LineGate, QuietSourcesDrawOnTheWholeLogsShareOnlyAsMuchAsTheirOwnShareAndTheVictimIsWritten) {
  // Three sources spend their allowances, ten more a little each: the whole
  // log is below its last quarter and busy sources stop. Twenty sources
  // then each send just below their own rate, so each stays quiet; before,
  // they drew the quiet share down to nothing for as long as they went on,
  // and a quiet victim lost its lines.
  Gate g;
  for (const char* busy : {"b1", "b2", "b3"}) g.Flood(busy, 100);
  for (int n = 0; n < 10; ++n) ASSERT_TRUE(g.Take("q" + std::to_string(n), 90));
  EXPECT_FALSE(g.Take("b1", 10));
  uint64_t noopsWritten = 0;
  int victimLines = 0, victimWritten = 0;
  for (int second = 0; second < 150; ++second) {
    for (int n = 0; n < 20; ++n) noopsWritten += g.Take("n" + std::to_string(n), 10) ? 10 : 0;
    // Once their shares at once are spent, a quiet victim has every line
    // written, kept or not.
    if (second >= 90 && second % 5 == 0) {
      victimLines += 2;
      victimWritten += g.Take("victim", 10, kKept);
      victimWritten += g.Take("victim", 2, kOrdinary);
    }
    g.now += 1000;
  }
  EXPECT_EQ(victimWritten, victimLines);
  // The twenty drew no more than their shares: 100 at once, 25 a minute.
  EXPECT_LE(noopsWritten, 20u * (100 + 25 * 150 / 60));
}

TEST(LineGate, EverySkipIsToldWithinAMinuteEvenWhenNothingMoreIsWritten) {
  Gate g;
  g.Flood("a", 100);
  EXPECT_FALSE(g.Take("a", 100));  // two skips
  g.now += LineGate::kTellAfterMs - 1;
  EXPECT_TRUE(g.Due().empty());
  g.now += 1;
  const auto due = g.Due();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].source, "a");
  EXPECT_EQ(due[0].lines, 2u);
  EXPECT_TRUE(g.Due().empty());

  // The whole log's skips too, while busy sources stay stopped and only
  // quiet ones write (the line told them only when a busy source wrote
  // again: it could wait for ever).
  for (int source = 0; source < 60; ++source) g.Flood("s" + std::to_string(source), 10);
  ASSERT_FALSE(g.Take("late", 10));
  g.now += 1000;
  ASSERT_TRUE(g.Take("quiet", 10));
  EXPECT_TRUE(g.told.empty());
  g.now += LineGate::kTellAfterMs;
  bool wholeLogTold = false;
  for (const auto& skipped : g.Due()) wholeLogTold |= skipped.scope == Scope::kWholeLog && skipped.lines >= 1;
  EXPECT_TRUE(wholeLogTold);
  EXPECT_EQ(g.gate.UntoldLines(), 0u);
}

TEST(LineGate, ManySourcesSkippingAreToldInABoundedNumberOfLines) {
  LineGateLimits limits = Small();
  limits.logBurst = 1000000;
  Gate g(limits);
  const size_t sources = LineGate::kMostToldApart + 5;
  for (size_t n = 0; n < sources; ++n) {
    g.Flood("s" + std::to_string(n), 100);
    g.Take("s" + std::to_string(n), 100);  // a second skip each
  }
  g.now += LineGate::kTellAfterMs;
  const auto due = g.Due();
  ASSERT_EQ(due.size(), LineGate::kMostToldApart + 1);
  EXPECT_EQ(due[0].source, "s0");
  EXPECT_EQ(due.back().scope, Scope::kSources);
  EXPECT_EQ(due.back().sources, 5u);
  EXPECT_EQ(due.back().lines, 10u);
  EXPECT_EQ(SkippedText(due.back(), limits, {"address", "addresses"}),
            "skipped 10 lines of 5 addresses: one address may log 1 KiB at once and 0 KiB a minute");
}

TEST(LineGate, TheTableStaysBoundedAndTellsTheSkipsOfASourceItLetsGoAndAllAtTheEnd) {
  LineGateLimits limits = Small();
  limits.maxSources = 3;
  Gate g(limits);
  g.Flood("a", 100);
  ASSERT_TRUE(g.Take("b", 1));
  ASSERT_TRUE(g.Take("c", 1));
  ASSERT_TRUE(g.Take("d", 1));  // pushes out the least recently seen, a
  EXPECT_EQ(g.gate.SourceCountForTesting(), 3u);
  ASSERT_EQ(g.told.size(), 1u);
  EXPECT_EQ(g.told[0].source, "a");

  // Sources whose allowances grew back whole leave as others write.
  g.now += 10 * 60000;
  ASSERT_TRUE(g.Take("e", 1));
  EXPECT_EQ(g.gate.SourceCountForTesting(), 1u);

  g.Flood("e", 100);
  std::vector<LineGate::Skipped> untold;
  g.gate.TakeUntold(untold);
  ASSERT_EQ(untold.size(), 1u);
  EXPECT_EQ(SkippedText(untold[0], limits), "skipped 1 line of e: one source may log 1 KiB at once and 0 KiB a minute");
}

TEST(LineGate, TheOwnersLinesPassTheWholeLogOnlyAsKeptLines) {
  Gate g;
  for (int line = 0; line < 64; ++line) ASSERT_TRUE(g.Take("", 100)) << line;
  EXPECT_FALSE(g.Take("", 1));
  std::vector<LineGate::Skipped> untold;
  g.gate.TakeUntold(untold);
  ASSERT_EQ(untold.size(), 1u);
  EXPECT_EQ(SkippedText(untold[0], g.gate.Limits()),
            "skipped 1 line: the whole log may grow by 6 KiB at once and 1 KiB a minute");
}

}  // namespace
}  // namespace platform::log
