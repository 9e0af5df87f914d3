/*
 * Checks that TDisplayValue gives back the stored number when the field is left as shown, and
 * converts it, capped at the 64-bit maximum, when changed.
 */
#include "admin/model/display_value.h"

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(DisplayValueTest, AnUntouchedValueKeepsWhatTheDisplayRoundedAway) {
  TDisplayValue quota(1048577, 1048576);
  EXPECT_EQ(quota.Shown(), "1");
  // 1048577 bytes show as 1. The field left at 1 gives back the extra byte, 2 gives exactly 2 MB,
  // and an empty field gives 0.
  EXPECT_EQ(quota.Stored("1"), 1048577u);
  EXPECT_EQ(quota.Stored(" 01"), 1048577u);  // the same number
  EXPECT_EQ(quota.Stored("2"), 2097152u);
  EXPECT_EQ(quota.Stored(""), 0u);

  TDisplayValue big((uint64_t{1} << 40) + 3, 1048576);
  // 2^40 + 3 bytes divided by 2^20 show as 1048576.
  EXPECT_EQ(big.Shown(), "1048576");
  EXPECT_EQ(big.Stored("1048576"), (uint64_t{1} << 40) + 3);
  EXPECT_EQ(big.Stored("99999999999999999999"), UINT64_MAX);
}

TEST(DisplayValueTest, TextsStayAsTheEngineGaveThemUnlessChanged) {
  TDisplayValue timeout = TDisplayValue::FromText("90", 60);
  EXPECT_EQ(timeout.Shown(), "1");
  EXPECT_EQ(timeout.StoredText("1"), "90");
  EXPECT_EQ(timeout.StoredText("2"), "120");

  // Reading stops at the first non-digit, so "10k" shows 0, yet left unchanged it comes back as
  // "10k".
  TDisplayValue odd = TDisplayValue::FromText("10k", 1024);
  EXPECT_EQ(odd.Shown(), "0");
  EXPECT_EQ(odd.StoredText("0"), "10k");
}

// A quota of 0.98 MB in use read "0": shown with the decimals the unit
// needs, it reads as it is, and an untouched row still gives back the bytes.
TEST(DisplayValueTest, DecimalsShowWhatAWholeNumberWouldRoundAway) {
  const struct {
    uint64_t bytes;
    const char* shown;
  } cases[] = {{1027604, "0.98"}, {1048576, "1"},  {1572864, "1.5"},     {3 * 1048576 + 1, "3"},
               {1, "0.000001"},    {4000, "0.004"}, {0, "0"},            {10 * 1048576 + 524288, "10.5"},
               {UINT64_MAX, "17592186044416"}};
  // Each case must show its text and give back its exact bytes from that text. UINT64_MAX rounds
  // to 100 × 2^44 hundredths, so it shows 2^44 = 17592186044416.
  for (const auto& c : cases) {
    const TDisplayValue quota = TDisplayValue::WithDecimals(c.bytes, 1048576);
    EXPECT_EQ(quota.Shown(), c.shown) << c.bytes;
    EXPECT_EQ(quota.Stored(c.shown), c.bytes) << c.bytes;
  }
  const TDisplayValue used = TDisplayValue::WithDecimals(1027604, 1048576);
  EXPECT_EQ(used.Stored(" 0.980 "), 1027604u) << "the same number";
  EXPECT_EQ(used.Stored("0.5"), 524288u);
  // A comma reads as the decimal point: 1.25 × 1048576 = 1310720.
  EXPECT_EQ(used.Stored("1,25"), 1310720u);
  EXPECT_EQ(used.Stored("2"), 2097152u);
  EXPECT_EQ(used.Stored(""), 0u);
  EXPECT_EQ(used.Stored("99999999999999999999"), UINT64_MAX);
}

}  // namespace
}  // namespace ZORASRV
