#include "engine/base/log_text.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(LogTextTest, EscapesEveryControlByte) {
  EXPECT_EQ(EscapeLogText("plain text, caf\xc3\xa9"), "plain text, caf\xc3\xa9");
  EXPECT_EQ(EscapeLogText(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(EscapeLogText("a\r\nb\tc\x1b\x7f"), "a\\x0D\\x0Ab\\x09c\\x1B\\x7F");
}

// A line or paragraph separator, NEL or a bidirectional control would break
// or turn a line in a viewer as a control byte does in a terminal.
TEST(LogTextTest, EscapesSeparatorsAndFormatCharactersAsTheProgramShowsThem) {
  EXPECT_EQ(EscapeLogText("NOOP x\u2029 12:15:01 admin"), "NOOP x\\u2029 12:15:01 admin");
  EXPECT_EQ(EscapeLogText("a\u2028b\u0085c"), "a\\u2028b\\u0085c");
  EXPECT_EQ(EscapeLogText("rtl\u202Etxt.exe \u202Dx \u200Bz"), "rtl\\u202Etxt.exe \\u202Dx \\u200Bz");
  EXPECT_EQ(EscapeLogTextKeepingLineBreaks("211-a\u2029\r\n211 b"), "211-a\\u2029\r\n211 b");
}

TEST(LogTextTest, KeepsOnlyWholeLineBreaksWhenAsked) {
  EXPECT_EQ(EscapeLogTextKeepingLineBreaks("211-a\r\n211 b"), "211-a\r\n211 b");
  EXPECT_EQ(EscapeLogTextKeepingLineBreaks("a\nb\rc\r"), "a\\x0Ab\\x0Dc\\x0D");
  EXPECT_EQ(EscapeLogTextKeepingLineBreaks("a\n\r\n"), "a\\x0A\r\n");
}

TEST(LogTextTest, CutsLongLinesWithoutSplittingACharacter) {
  EXPECT_EQ(CutLogLine(std::string(512, 'a')), std::string(512, 'a'));
  EXPECT_EQ(CutLogLine(std::string(100000, 'a')), std::string(509, 'a') + "...");
  // A two-byte character straddling the cut is dropped whole.
  const std::string cut = CutLogLine(std::string(508, 'a') + "\xc3\xa9" + std::string(50, 'b'));
  EXPECT_EQ(cut, std::string(508, 'a') + "...");
}

}  // namespace
}  // namespace ZORAD
