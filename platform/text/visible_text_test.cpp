#include "platform/text/visible_text.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(VisibleTextTest, HiddenCharactersBecomeEscapesAndEverythingElseStays) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      // The right-to-left override that turns "gpj.exe" into "exe.jpg".
      {"\u202Egpj.exe", "\\u202Egpj.exe"},
      {"bob\u202E > 550 denied", "bob\\u202E > 550 denied"},
      // Every bidirectional control: embeddings, overrides, isolates, marks.
      {"\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200E\u200F\u061C", "\\u200E\\u200F\\u061C"},
      // Zero-width characters, the byte-order mark, the soft hyphen, a tag.
      {"a\u200Bb\u200Cc\u200Dd", "a\\u200Bb\\u200Cc\\u200Dd"},
      {"\uFEFFname\u00AD", "\\uFEFFname\\u00AD"},
      {"\U000E0001x", "\\U000E0001x"},
      // What breaks a line: the separators, NEL and the other C1 controls,
      // the C0 controls and DEL.
      {"NOOP x\u2029 12:15:01 admin", "NOOP x\\u2029 12:15:01 admin"},
      {"a\u2028b\u0085c\u009Bd", "a\\u2028b\\u0085c\\u009Bd"},
      {"a\r\nb\tc\x1B\x7F", "a\\x0D\\x0Ab\\x09c\\x1B\\x7F"},
      {std::string("a\0b", 3), "a\\x00b"},
      // Letters of any script, and other symbols, stay as they are.
      {"Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD \u2026 \U0001F600",
       "Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD \u2026 \U0001F600"},
      {"/srv/ftp/pub/data.bin", "/srv/ftp/pub/data.bin"},
      {"", ""},
      // Bytes that are no UTF-8 are escaped one by one (0x9B would be CSI
      // to an 8-bit terminal), and do not hide what follows.
      {"\xFC\xDF\u202E", "\\xFC\\xDF\\u202E"},
      {"\x85", "\\x85"},
      {"raw\x85\x9b\xff\xc0\xaf\xed\xa0\x80" "end", "raw\\x85\\x9B\\xFF\\xC0\\xAF\\xED\\xA0\\x80end"},
      {"\xE2\x80", "\\xE2\\x80"},
      {"\xE0\x80\xAE", "\\xE0\\x80\\xAE"},
      {"\xF4\x90\x80\x80\xC3\xA9", "\\xF4\\x90\\x80\\x80\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
}

TEST(VisibleTextTest, OnlyWholeLineBreaksStayWhenAsked) {
  EXPECT_EQ(VisibleText("211-a\r\n211 b", true), "211-a\r\n211 b");
  EXPECT_EQ(VisibleText("a\nb\rc\r", true), "a\\x0Ab\\x0Dc\\x0D");
  EXPECT_EQ(VisibleText("a\n\r\n", true), "a\\x0A\r\n");
  EXPECT_EQ(VisibleText("a\u2028b\r\n", true), "a\\u2028b\r\n");
}

TEST(VisibleTextTest, HiddenCharactersAreControlsSeparatorsFormatIgnorablePrivateUseAndNoncharacters) {
  // Each kind at its edges: controls, separators, Cf, the other default
  // ignorables, private use (all three areas), noncharacters.
  for (char32_t code : {0x0000u,  0x001Fu,  0x007Fu,  0x0080u,  0x0085u,  0x009Fu,   0x00ADu,  0x0600u,
                        0x0605u,  0x061Cu,  0x200Bu,  0x200Fu,  0x2028u,  0x2029u,   0x202Au,  0x202Eu,
                        0x2060u,  0x2064u,  0x2065u,  0x2066u,  0x206Fu,  0xFEFFu,   0xFFF9u,  0xFFFBu,
                        0x110BDu, 0x1D173u, 0xE0001u, 0xE007Fu, 0x034Fu,  0x115Fu,   0x1160u,  0x17B4u,
                        0x180Bu,  0x180Fu,  0x3164u,  0xFE00u,  0xFE0Fu,  0xFFA0u,   0xFFF0u,  0xE0000u,
                        0xE0100u, 0xE0FFFu, 0xE000u,  0xF8FFu,  0xF0000u, 0x10FFFDu, 0xFDD0u,  0xFDEFu,
                        0xFFFEu,  0xFFFFu,  0x1FFFEu, 0x10FFFFu})
    EXPECT_TRUE(IsHiddenCharacter(code)) << std::hex << static_cast<uint32_t>(code);
  for (char32_t code : {0x0020u, 0x0041u, 0x007Eu, 0x00A0u, 0x00ACu, 0x00AEu, 0x034Eu, 0x0350u, 0x0606u,
                        0x1161u, 0x200Au, 0x2010u, 0x2027u, 0x202Fu, 0x2070u, 0x3165u, 0xDFFFu, 0xF900u,
                        0xFDCFu, 0xFDF0u, 0xFE10u, 0xFEFEu, 0xFFA1u, 0xFFFCu, 0xFFFDu, 0x1FFFDu, 0xE1000u})
    EXPECT_FALSE(IsHiddenCharacter(code)) << std::hex << static_cast<uint32_t>(code);
}

TEST(VisibleTextTest, InvisibleCharactersReachTheLogsEscaped) {
  EXPECT_EQ(VisibleText("admin\u034F \u115F\uE000x\uFFFF"), "admin\\u034F \\u115F\\uE000x\\uFFFF");
}

// What a log writer does last: only the bytes that are no UTF-8 change.
TEST(VisibleTextTest, OnlyBytesThatAreNoUtf8AreEscapedForAWriter) {
  std::string out;
  AppendValidUtf8(out, "a\tb\r\n\u202E\u00E9\x9B\xC3");
  EXPECT_EQ(out, "a\tb\r\n\u202E\u00E9\\x9B\\xC3");
  out.clear();
  AppendValidUtf8(out, "\xED\xA0\x80\U0001F600");
  EXPECT_EQ(out, "\\xED\\xA0\\x80\U0001F600");
}

// A name or a path holds none of what the table escapes, and only UTF-8.
TEST(VisibleTextTest, NamesAndPathsHoldNoHiddenCharacterAndOnlyUtf8) {
  for (const std::string& bad :
       {std::string("a\tb"), std::string("a\nb"), std::string("\x01"), std::string("a\x1f"), std::string("a\x7f"),
        std::string("x\0y", 3), std::string("/home\u0085"), std::string("w\u009B.txt"), std::string("a\u2028"),
        std::string("\u202Egpj.exe"), std::string("adm\u200Din"), std::string("admin\u034F"),
        std::string("\u115Fbob"), std::string("\uE000"), std::string("a\uFDD0"), std::string("a\uFFFFb"),
        std::string("\U0010FFFF"), std::string("\xEF\xBF\xBE"), std::string("\xC3"), std::string("\xED\xA0\x80"),
        std::string("\xC0\xAF"), std::string("\xFC\xDF")}) {
    EXPECT_FALSE(IsNameOrPathText(bad)) << VisibleText(bad);
  }
  for (const std::string good : {"", "/srv/ftp/Zo\xC3\xAB", "a b", "\xF0\x9F\x98\x80", "RWDALMVI,$(HOME)/x",
                                 "/srv/\u05E9\u05DC\u05D5\u05DD", "C:\\x", "\uFFFD"}) {
    EXPECT_TRUE(IsNameOrPathText(good)) << good;
  }
}

}  // namespace
}  // namespace platform::text
