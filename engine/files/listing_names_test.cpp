#include "engine/files/listing_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ZORAD {
namespace {

TEST(ListingNames, DotsFirstThenNamesWithoutRegardToCase) {
  std::vector<std::string_view> names = {"b.txt", "..", "Zeta", "A.txt", "readme", ".", ".hidden", "README", "a.txt"};
  SortForListing(names);
  const std::vector<std::string_view> expected = {".", "..", ".hidden", "A.txt", "a.txt", "b.txt", "README", "readme",
                                                  "Zeta"};
  EXPECT_EQ(names, expected);
}

// The sort folds each name once and compares plain ASCII as bytes; the
// order must be exactly the one of ListsBefore, mixed names included.
TEST(ListingNames, SortingViewsKeepsTheOrderOfListsBefore) {
  // Non-ASCII bytes in octal, which cannot run into the letters after them.
  const std::vector<std::string> names = {
      "b.txt", "..", "Zeta", "A.txt", "readme", ".", ".hidden", "README", "a.txt", "\303\211clair", "\303\251clair",
      "eclair", "Eclair", "\303\251", "e", "E", "zz", "Z", "\377\376", "a\377b", "A\377b", "\303\237", "ss", "[", "_",
      "a_b", "A[B", "\316\243igma", "\317\203igma", "0", "~tilde", "a.TXT", "a.txt.bak"};
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end(), ListsBefore);
  std::vector<std::string_view> views(names.rbegin(), names.rend());
  SortForListing(views);
  EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), expected);
}

TEST(ListingNames, LineBreaksKeepANameOutOfLines) {
  EXPECT_TRUE(FitsOnOneLine("plain name.txt"));
  EXPECT_TRUE(FitsOnOneLine("tab\there"));
  EXPECT_FALSE(FitsOnOneLine("x\r\n212 End of status"));
  EXPECT_FALSE(FitsOnOneLine("cr\ronly"));
  EXPECT_FALSE(FitsOnOneLine("lf\nonly"));
}

}  // namespace
}  // namespace ZORAD
