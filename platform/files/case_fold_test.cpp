/*
 * Checks the caseless comparisons of case_fold.h on ASCII, two-byte UTF-8 letters, bytes that are
 * not valid UTF-8, prefix lengths counted in the text's own bytes, and names of unequal length.
 */
#include "platform/files/case_fold.h"

#include <gtest/gtest.h>

namespace platform::files {
namespace {

TEST(CaseFold, EqualsIgnoringCase) {
  EXPECT_TRUE(EqualsIgnoringCase("Docs", "dOCS"));
  EXPECT_TRUE(EqualsIgnoringCase("\xC3\x84rger", "\xC3\xA4RGER"));  // Ärger
  EXPECT_FALSE(EqualsIgnoringCase("docs", "docs2"));
  EXPECT_FALSE(EqualsIgnoringCase("docs2", "docs"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  // A lone 0xFF byte is not valid UTF-8, so each side maps to the same raw value above the Unicode
  // range and they compare equal.
  EXPECT_TRUE(EqualsIgnoringCase("\xFF", "\xFF"));
  EXPECT_FALSE(EqualsIgnoringCase("\xFF", "\xFE"));
}

TEST(CaseFold, PrefixLengthCountsTheTextsOwnBytes) {
  EXPECT_EQ(CaselessPrefixLength("/Home/Pub/x", "/home/pub"), 9u);
  EXPECT_EQ(CaselessPrefixLength("/home", "/home/pub"), std::nullopt);
  EXPECT_EQ(CaselessPrefixLength("/homX/pub", "/home"), std::nullopt);
  // KELVIN SIGN (three bytes) folds to a plain k (one byte).
  EXPECT_EQ(CaselessPrefixLength("\xE2\x84\xAA" "ey/rest", "key"), 5u);
  EXPECT_EQ(CaselessPrefixLength("anything", ""), 0u);
}

TEST(CaseFold, CompareOrdersByFoldedCodePoints) {
  EXPECT_EQ(CompareIgnoringCase("Readme", "rEADME"), 0);
  EXPECT_LT(CompareIgnoringCase("apple", "Banana"), 0);  // bytewise 'B' < 'a'
  EXPECT_GT(CompareIgnoringCase("b", "A"), 0);
  // The texts agree until "doc" runs out, and the one that ends first orders first.
  EXPECT_LT(CompareIgnoringCase("doc", "DOCS"), 0);
  EXPECT_GT(CompareIgnoringCase("docs", "DOC"), 0);
  EXPECT_LT(CompareIgnoringCase("z", "\xC3\x84rger"), 0);  // letters past ASCII after it
  EXPECT_EQ(CompareIgnoringCase("\xC3\x84", "\xC3\xA4"), 0);
}

}  // namespace
}  // namespace platform::files
