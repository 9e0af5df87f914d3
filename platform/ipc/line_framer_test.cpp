#include "platform/ipc/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::ipc {
namespace {

std::vector<std::string> TakeAll(LineFramer& framer) {
  std::vector<std::string> out;
  std::string line;
  for (;;) {
    const LineFramer::Next next = framer.Take(line);
    if (next == LineFramer::Next::kNone) return out;
    out.push_back(next == LineFramer::Next::kLine ? line : "<too long>");
  }
}

TEST(LineFramerTest, CutsLinesAcrossPiecesAndDropsCarriageReturns) {
  LineFramer framer(100);
  framer.Append("{\"a\":");
  EXPECT_TRUE(TakeAll(framer).empty());
  framer.Append("1}\r\n{}\n\nrest");
  EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"{\"a\":1}", "{}", ""}));
  framer.Append("\n");
  EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"rest"}));
  EXPECT_EQ(framer.Buffered(), 0u);
}

TEST(LineFramerTest, AnOverlongLineIsReportedOnceAndTheNextLinesSurvive) {
  LineFramer framer(8);
  framer.Append("12345678\n123456789\nok\n");
  EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"12345678", "<too long>", "ok"}));
}

// What a refusal names the line by: its first bytes, whether the line
// was seen whole or let go while it was still coming.
TEST(LineFramerTest, AnOverlongLineKeepsItsHead) {
  LineFramer framer(8);
  std::string line;
  framer.Append("{\"id\":5,\"x\":1}\n");
  ASSERT_EQ(framer.Take(line), LineFramer::Next::kTooLong);
  EXPECT_EQ(framer.TooLongHead(), "{\"id\":5,\"x\":1}");
  framer.Append("{\"id\":6," + std::string(200, 'y'));
  ASSERT_EQ(framer.Take(line), LineFramer::Next::kNone);
  framer.Append("}\n");
  ASSERT_EQ(framer.Take(line), LineFramer::Next::kTooLong);
  EXPECT_EQ(framer.TooLongHead(), "{\"id\":6," + std::string(LineFramer::kTooLongHeadBytes - 8, 'y'));
}

TEST(LineFramerTest, AnEndlessLineIsNotHeld) {
  LineFramer framer(1024);
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 1000; ++i) {
    framer.Append(chunk);
    EXPECT_TRUE(TakeAll(framer).empty());
    EXPECT_LE(framer.Buffered(), 2 * chunk.size());
  }
  framer.Append("x\nnext\n");
  EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"<too long>", "next"}));
}

TEST(LineFramerTest, ManyShortLinesInOneBufferEachComeOut) {
  LineFramer framer(16);
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += std::to_string(i) + "\n";
  framer.Append(bytes);
  const std::vector<std::string> lines = TakeAll(framer);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "9999");
}

// An answer of megabytes (the whole configuration of a large site) is taken
// without a second copy, and the framer does not keep its room afterwards;
// the lines around it come out whole.
TEST(LineFramerTest, AHugeLineLeavesWithItsRoom) {
  const std::string huge(1 << 20, 'x');
  for (const std::string before : {"", "a\n"}) {
    LineFramer framer(4 << 20);
    framer.Append(before + huge + "\r\n" + "b\nrest");
    std::vector<std::string> lines = TakeAll(framer);
    ASSERT_EQ(lines.size(), before.empty() ? 2u : 3u);
    EXPECT_EQ(lines[lines.size() - 2], huge);
    EXPECT_EQ(lines.back(), "b");
    EXPECT_LT(framer.HeldForTesting(), huge.size() / 2);
    framer.Append("\n");
    EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"rest"}));
  }
}

}  // namespace
}  // namespace platform::ipc
