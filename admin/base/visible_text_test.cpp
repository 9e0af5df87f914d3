#include "admin/base/visible_text.h"

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(VisibleTextTest, FormatCharactersBecomeEscapesAndEverythingElseStays) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      // The right-to-left override that turns "gpj.exe" into "exe.jpg".
      {"\u202Egpj.exe", "\\u202egpj.exe"},
      {"bob\u202E > 550 denied", "bob\\u202e > 550 denied"},
      // Every bidirectional control: embeddings, overrides, isolates, marks.
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},
      // Zero-width characters, the byte-order mark, the soft hyphen, a tag.
      {"a\u200Bb\u200Cc\u200Dd", "a\\u200bb\\u200cc\\u200dd"},
      {"\uFEFFname\u00AD", "\\ufeffname\\u00ad"},
      {"\U000E0001x", "\\U000e0001x"},
      // Letters of any script, and other symbols, stay as they are.
      {"Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD \u2026 \U0001F600",
       "Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD \u2026 \U0001F600"},
      {"/srv/ftp/pub/data.bin", "/srv/ftp/pub/data.bin"},
      {"", ""},
      // Bytes that are no UTF-8 pass unchanged, and do not hide what follows.
      {"\xFC\xDF\u202E", "\xFC\xDF\\u202e"},
      {"\xE2\x80", "\xE2\x80"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},
      {"\xE0\x80\xAE", "\xE0\x80\xAE"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
}

TEST(VisibleTextTest, FormatCharactersAreExactlyCategoryCf) {
  for (char32_t code : {0x00ADu, 0x0600u, 0x0605u, 0x061Cu, 0x200Bu, 0x200Fu, 0x202Au, 0x202Eu, 0x2060u, 0x2064u,
                        0x2066u, 0x206Fu, 0xFEFFu, 0xFFF9u, 0xFFFBu, 0x110BDu, 0x1D173u, 0xE0001u, 0xE007Fu})
    EXPECT_TRUE(IsFormatCharacter(code)) << std::hex << static_cast<uint32_t>(code);
  for (char32_t code : {0x0041u, 0x00ACu, 0x00AEu, 0x0606u, 0x200Au, 0x2010u, 0x2028u, 0x2029u, 0x2065u, 0x2070u,
                        0xFEFEu, 0xFFFCu, 0xFFFDu, 0xE0000u, 0xE0080u, 0x10FFFFu})
    EXPECT_FALSE(IsFormatCharacter(code)) << std::hex << static_cast<uint32_t>(code);
}

}  // namespace
}  // namespace ZORASRV
