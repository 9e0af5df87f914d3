/*
 * Checks the C-rule conversions against fixed texts. Each case gives both the strtoul and the atoi
 * reading, so one table shows where they part: negation modulo 2^32 and saturation. A second test
 * checks what a scan reports as used, and that a failed scan leaves the value alone.
 */
#include "platform/text/c_number.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(CNumber, FollowsTheCLibraryRulesWithoutOverflowing) {
  struct Case { const char* text; uint32_t unsigned_value; int32_t int_value; };
  // "4294967296" is past 32 bits, so the unsigned reading is 4294967295 and the signed one
  // saturates at INT32_MAX. "-2147483648" negated modulo 2^32 is 2147483648.
  const Case cases[] = {
      {"21", 21, 21},
      {" \t21x", 21, 21},
      {"+7", 7, 7},
      {"-1", 4294967295u, -1},
      {"-5", 4294967291u, -5},
      {"4294967295", 4294967295u, 2147483647},
      {"4294967296", 4294967295u, 2147483647},
      {"-2147483648", 2147483648u, -2147483648},
      {"-99999999999999999999", 4294967295u, -2147483648},
      {"", 0, 0},
      {"abc", 0, 0},
      {"- 5", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCUnsigned(c.text), c.unsigned_value) << "'" << c.text << "'";
    EXPECT_EQ(ParseCInt(c.text), c.int_value) << "'" << c.text << "'";
  }
}

TEST(CNumber, ScanReportsWhatItUsedAndLeavesTheValueWhenNothingIsThere) {
  uint32_t value = 99;
  size_t used = 0;
  EXPECT_TRUE(ScanCUnsigned("  12,34", value, used));
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(used, 4u);
  value = 99;
  EXPECT_FALSE(ScanCUnsigned(",34", value, used));
  EXPECT_EQ(value, 99u);
  // Scanning "12,34" from index 3 starts at "34"; |end| is 5, an index into the whole text, not a
  // count from |pos|.
  auto second = ScanCNumber("12,34", 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(AsCUnsigned(*second), 34u);
  EXPECT_EQ(second->end, 5u);
}

}  // namespace
}  // namespace platform::text
