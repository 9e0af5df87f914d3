// The shipped lang/lang.xml, read as the program reads it.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "admin/base/lang_table.h"
#include "admin/base/xml_file.h"

namespace ZORASRV {
namespace {

const std::string kShippedLanguage = std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml";

class ShippedLanguageTest : public ::testing::Test {
 protected:
  ShippedLanguageTest() { ClearLanguage(); }
  ~ShippedLanguageTest() override { ClearLanguage(); }
};

TEST_F(ShippedLanguageTest, FillsEveryEntry) {
  LoadLanguage(kShippedLanguage);
  EXPECT_FALSE(LangFontName.empty());
  EXPECT_GT(LangFontSize, 0u);
  for (size_t i = 0; i < kLangEntryCount; ++i) {
    const std::string& text = LangStr[i].text;
    if (i != kHomepageEntry) {
      EXPECT_FALSE(text.empty()) << "entry " << i;
    }
    EXPECT_NE(text, "??") << "entry " << i;
    // Some texts are joined into printf formats by the forms.
    EXPECT_EQ(text.find('%'), std::string::npos) << "entry " << i << ": " << text;
  }
}

TEST_F(ShippedLanguageTest, EverySectionHasExactlyItsStrings) {
  TXMLFile file;
  file.LoadFile(kShippedLanguage);
  XmlNode child = file.Root().FirstChild();
  std::vector<size_t> counts;
  for (int skip = 0; skip < 2 && child; ++skip) child = XmlNextSibling(child);
  for (; child; child = XmlNextSibling(child)) {
    size_t count = 0;
    for (XmlNode s = child.FirstChild(); s; s = XmlNextSibling(s)) ++count;
    counts.push_back(count);
  }
  ASSERT_EQ(counts.size(), kLangSectionCount);
  for (uint32_t s = 0; s < kLangSectionCount; ++s) EXPECT_EQ(counts[s], kLangSectionRanges[s].count) << "section " << s;
}

// Pick lists are mapped back to settings by their texts, and value-list
// rows are found by their caption, so the texts of one group must differ.
TEST_F(ShippedLanguageTest, TextsThatAreComparedDiffer) {
  LoadLanguage(kShippedLanguage);
  const std::vector<std::vector<int>> groups = {
      {1, 2}, {10, 11}, {12, 13}, {248, 249, 250}, {281, 282, 283, 284, 285}, {336, 337, 338},
      {366, 367, 368, 369}, {423, 424, 425}, {425, 426}, {25, 26, 27},
      {247, 252, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263},                  // server: general
      {264, 265}, {267, 269, 270, 268, 272}, {273, 274, 275}, {276, 277}, {5, 14, 15},
      {5, 279, 280, 286, 265, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296},  // file logging
      {297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310},     // server replies
      {5, 335, 339, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 351, 352},  // user: general
      {359, 360, 361, 362}, {5, 365, 370, 371, 372}, {5, 373, 374}, {5, 375},
      {354, 355}, {357, 358}, {363, 364}, {415, 416, 417, 418, 419, 420, 421, 422},
  };
  for (const std::vector<int>& group : groups) {
    std::set<std::string> seen;
    for (int index : group) EXPECT_TRUE(seen.insert(LangStr[index].text).second) << "entry " << index << " repeats";
  }
}

}  // namespace
}  // namespace ZORASRV
