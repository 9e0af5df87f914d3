/*
 * Checks the ratio item: the table's defaults for missing children, the split of the 64-bit credit
 * into two words in both directions, what an empty element changes, and escaping of its texts.
 */
#include "admin/model/ratio_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(RatioConfTest, MissingChildrenTakeTheReadersDefaults) {
  // Only enable is given; the others take the table's defaults, which differ from the member
  // initializers ("0" ratios, credit 0).
  RatioConf item = testing::LoadItem<RatioConf>("<ratio><enable>1</enable></ratio>");
  EXPECT_TRUE(item.enable);
  EXPECT_EQ(item.countmethod, "files_persession");
  EXPECT_EQ(item.downloadratio, "5");
  EXPECT_EQ(item.uploadratio, "1");
  EXPECT_EQ(item.initialcredit, 10485760u);
  EXPECT_EQ(item.Save(),
            "<ratio>\r\n<enable>1</enable>\r\n<countmethod>files_persession</countmethod>\r\n"
            "<downloadratio>5</downloadratio>\r\n<uploadratio>1</uploadratio>\r\n"
            "<initialcreditH>0</initialcreditH><initialcredit>10485760</initialcredit>\r\n</ratio>\r\n");
}

TEST(RatioConfTest, TheCreditStaysSixtyFourBits) {
  RatioConf item;
  // 2^32 + 5 must split into high word 1 and low word 5, then come back whole after a round trip.
  item.initialcredit = (uint64_t{1} << 32) + 5;
  EXPECT_NE(item.Save().find("<initialcreditH>1</initialcreditH><initialcredit>5</initialcredit>\r\n"),
            std::string::npos);
  EXPECT_EQ(testing::RoundTrip(item, RatioConf()).initialcredit, (uint64_t{1} << 32) + 5);

  // Both words at 4294967295 combine to 2^64 − 1, the top of uint64_t.
  RatioConf top = testing::LoadItem<RatioConf>(
      "<ratio><initialcreditH>4294967295</initialcreditH><initialcredit>4294967295</initialcredit></ratio>");
  EXPECT_EQ(top.initialcredit, UINT64_MAX);
}

TEST(RatioConfTest, AnEmptyElementOnlyClearsEnable) {
  RatioConf item;
  item.enable = true;
  item.initialcredit = 7;
  // LoadEmpty touches only enable, so the credit of 7 and downloadratio's initializer "0" both
  // survive.
  testing::LoadInto(item, "<ratio/>");
  EXPECT_FALSE(item.enable);
  EXPECT_EQ(item.initialcredit, 7u);
  EXPECT_EQ(item.downloadratio, "0");
}

TEST(RatioConfTest, EscapesEveryText) {
  RatioConf item;
  // Only the three text members can carry raw text; enable and the credit are written from
  // numbers.
  item.countmethod = item.downloadratio = item.uploadratio = std::string(testing::kRaw);
  RatioConf back = testing::RoundTrip(item, RatioConf());
  EXPECT_EQ(back.countmethod, testing::kRaw);
  EXPECT_EQ(back.downloadratio, testing::kRaw);
  EXPECT_EQ(back.uploadratio, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
