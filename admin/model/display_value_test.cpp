#include "admin/model/display_value.h"

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(DisplayValueTest, AnUntouchedValueKeepsWhatTheDisplayRoundedAway) {
  TDisplayValue quota(1048577, 1048576);
  EXPECT_EQ(quota.Shown(), "1");
  EXPECT_EQ(quota.Stored("1"), 1048577u);
  EXPECT_EQ(quota.Stored(" 01"), 1048577u);  // the same number
  EXPECT_EQ(quota.Stored("2"), 2097152u);
  EXPECT_EQ(quota.Stored(""), 0u);

  TDisplayValue big((uint64_t{1} << 40) + 3, 1048576);
  EXPECT_EQ(big.Shown(), "1048576");
  EXPECT_EQ(big.Stored("1048576"), (uint64_t{1} << 40) + 3);
  EXPECT_EQ(big.Stored("99999999999999999999"), UINT64_MAX);
}

TEST(DisplayValueTest, TextsStayAsTheEngineGaveThemUnlessChanged) {
  TDisplayValue timeout = TDisplayValue::FromText("90", 60);
  EXPECT_EQ(timeout.Shown(), "1");
  EXPECT_EQ(timeout.StoredText("1"), "90");
  EXPECT_EQ(timeout.StoredText("2"), "120");

  TDisplayValue odd = TDisplayValue::FromText("10k", 1024);
  EXPECT_EQ(odd.Shown(), "0");
  EXPECT_EQ(odd.StoredText("0"), "10k");
}

}  // namespace
}  // namespace ZORASRV
