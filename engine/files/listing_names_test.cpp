#include "engine/files/listing_names.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(ListingNames, DotsFirstThenNamesWithoutRegardToCase) {
  std::vector<std::string> names = {"b.txt", "..", "Zeta", "A.txt", "readme", ".", ".hidden", "README", "a.txt"};
  SortForListing(names);
  const std::vector<std::string> expected = {".", "..", ".hidden", "A.txt", "a.txt", "b.txt", "README", "readme",
                                             "Zeta"};
  EXPECT_EQ(names, expected);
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
