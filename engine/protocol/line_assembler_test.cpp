/*
 * Tests drive CLineAssembler the way a connection does: each received chunk is fed, then lines are
 * taken until the assembler needs more or reports an overlong line. They cover cutting at CR LF
 * only, order and leftovers of pipelined lines, dropped leading noise, how the limit counts the
 * line end, a limit changed between lines, Clear, and a long line fed byte by byte.
 */
#include "engine/protocol/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORAD {
namespace {

using Result = CLineAssembler::Result;

// Every line the assembler gives for |chunks| fed one by one, and the result
// that ended the run.
struct Assembled {
  std::vector<std::string> lines;
  // Starts at kNeedMore, so a run with no chunks reports that no line is queued.
  Result last = Result::kNeedMore;
};

Assembled FeedAll(CLineAssembler& assembler, const std::vector<std::string>& chunks) {
  Assembled run;
  for (const std::string& chunk : chunks) {
    assembler.Feed(chunk);
    std::string line;
    while ((run.last = assembler.TakeLine(line)) == Result::kLine) run.lines.push_back(line);
    // After kTooLong the connection would end, so later chunks are never fed.
    if (run.last == Result::kTooLong) break;
  }
  return run;
}

TEST(LineAssemblerTest, CutsLinesAtCrLfOnly) {
  CLineAssembler assembler(4096);
  Assembled run = FeedAll(assembler, {"NOOP\n", "SYST\r", "x\r\n"});
  // The LF and the bare CR stay inside, so the three chunks make a single 11-byte line.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"NOOP\nSYST\rx"}));
  EXPECT_EQ(run.last, Result::kNeedMore);
  EXPECT_FALSE(assembler.HasPendingForTesting());
}

TEST(LineAssemblerTest, KeepsPipelinedLinesInOrder) {
  CLineAssembler assembler(4096);
  Assembled run = FeedAll(assembler, {"USER a\r\nPASS b\r\nSY", "ST\r\nNOOP"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"USER a", "PASS b", "SYST"}));
  // The trailing "NOOP" has no CR LF yet and stays queued until the next feed ends it.
  EXPECT_TRUE(assembler.HasPendingForTesting());
  run = FeedAll(assembler, {"\r\n"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"NOOP"}));
}

TEST(LineAssemblerTest, CrLfSplitBetweenReceives) {
  CLineAssembler assembler(4096);
  Assembled run = FeedAll(assembler, {"NOOP\r", "\n"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"NOOP"}));
}

TEST(LineAssemblerTest, DropsLeadingNoiseAndTelnetInterrupt) {
  CLineAssembler assembler(4096);
  // IAC IP IAC DM before ABOR, blanks, an empty line and a stray LF.
  Assembled run = FeedAll(assembler, {"\xFF\xF4", "\xFF\xF2", "  ABOR\r\n", "\r\n\nnoop \x01\r\n"});
  // The empty line and stray LF arrive while the line is still empty and are dropped; the \x01
  // after text is kept, since only leading bytes are skipped.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"ABOR", "noop \x01"}));
}

TEST(LineAssemblerTest, NoiseDoesNotCountTowardsTheLimit) {
  CLineAssembler assembler(8);
  // The 200 noise bytes are dropped as they arrive, so the 6-byte "NOOP\r\n" still fits a limit of
  // 8.
  Assembled run = FeedAll(assembler, {std::string(100, ' '), std::string(100, '\xFF'), "NOOP\r\n"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"NOOP"}));
}

TEST(LineAssemblerTest, KeepsNulInsideTheLine) {
  CLineAssembler assembler(4096);
  Assembled run = FeedAll(assembler, {std::string("USER a\0b\r\n", 10)});
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], std::string("USER a\0b", 8));
}

TEST(LineAssemblerTest, LimitCountsTheLineEnd) {
  struct Case {
    size_t limit;
    std::string input;
    Result expected;
  };
  // For example "NOOP 123\r" is 9 bytes and its LF would make exactly 10, so it waits; "NOOP 1234"
  // is 9 bytes and its CR LF would make 11.
  const Case cases[] = {
      {10, "NOOP\r\n", Result::kLine},                // 6 bytes
      {10, "NOOP 1234\r\n", Result::kTooLong},        // 11 bytes
      {10, "NOOP 123\r\n", Result::kLine},            // exactly 10
      {10, "NOOP 1234", Result::kTooLong},            // no end yet and cannot end in time
      {10, "NOOP 123", Result::kNeedMore},            // may still end at 10 bytes
      {10, "NOOP 123\r", Result::kNeedMore},         // its LF makes exactly 10
      {10, "NOOP 1234\r", Result::kTooLong},         // its LF would make 11
      {10, "NOOP\r\nNOOP 1234567\r\n", Result::kLine},  // first line fine
  };
  for (const Case& c : cases) {
    CLineAssembler assembler(c.limit);
    assembler.Feed(c.input);
    std::string line;
    EXPECT_EQ(assembler.TakeLine(line), c.expected) << c.input;
  }
}

TEST(LineAssemblerTest, ALaterOverlongPipelinedLineIsCaught) {
  CLineAssembler assembler(10);
  Assembled run = FeedAll(assembler, {"NOOP\r\nNOOP 1234567\r\n"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"NOOP"}));
  EXPECT_EQ(run.last, Result::kTooLong);
}

TEST(LineAssemblerTest, NewLimitAppliesToQueuedLines) {
  CLineAssembler assembler(4096);
  assembler.Feed("PASS x\r\nNOOP 1234567\r\n");
  std::string line;
  ASSERT_EQ(assembler.TakeLine(line), Result::kLine);
  // The queued second line is 14 bytes with its CR LF and is measured against the new limit of 10.
  assembler.SetLimit(10);
  EXPECT_EQ(assembler.TakeLine(line), Result::kTooLong);
}

TEST(LineAssemblerTest, ClearDropsQueuedBytes) {
  CLineAssembler assembler(4096);
  assembler.Feed("NOOP\r\nSY");
  // Both the unread complete line and the partial "SY" are dropped.
  assembler.Clear();
  EXPECT_FALSE(assembler.HasPendingForTesting());
  std::string line;
  EXPECT_EQ(assembler.TakeLine(line), Result::kNeedMore);
}

TEST(LineAssemblerTest, ByteByByteFeedingStaysLinear) {
  CLineAssembler assembler(1 << 20);
  const std::string long_line = "NOOP " + std::string(200000, 'x') + "\r\n";
  std::string line;
  for (char c : long_line) {
    assembler.Feed(std::string_view(&c, 1));
    // TakeLine runs after every byte, as when each receive brings one; the whole 200007-byte line
    // must still come out.
    if (assembler.TakeLine(line) == Result::kLine) break;
  }
  EXPECT_EQ(line.size(), long_line.size() - 2);
}

}  // namespace
}  // namespace ZORAD
