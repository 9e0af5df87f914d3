/*
 * Tests CRatio by building each rule from XML text with LoadItem. They cover the defaults taken
 * when only enable is given, the childless element, the count-method mapping in both directions, a
 * round trip of a 64-bit initial credit, and the credit arithmetic at its overflow and
 * zero-divisor edges.
 */
#include "engine/config/ratio.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

TEST(Ratio, OnlyEnableTakesTheDefaultsAndSavesThemExactly) {
  CRatio ratio = LoadItem<CRatio>("<ratio><enable>1</enable></ratio>");
  EXPECT_TRUE(ratio.IsEnabled());
  EXPECT_EQ(ratio.GetCountMethod(), kBytesPerSession);
  EXPECT_EQ(ratio.GetDownloadRatioForTesting(), 1u);
  EXPECT_EQ(ratio.GetUploadRatioForTesting(), 1u);
  EXPECT_EQ(ratio.GetInitialCredit(), 1048576u);
  // The byte-exact comparison pins the CRLF layout, including the missing line break between the
  // two credit leaves.
  EXPECT_EQ(ratio.Save(),
            "<ratio>\r\n<enable>1</enable>\r\n<countmethod>bytes_persession</countmethod>\r\n"
            "<downloadratio>1</downloadratio>\r\n<uploadratio>1</uploadratio>\r\n"
            "<initialcreditH>0</initialcreditH><initialcredit>1048576</initialcredit>\r\n"
            "</ratio>\r\n");
}

TEST(Ratio, ElementWithoutChildrenIsDisabled) {
  // <ratio/> has no first child, so Load returns early with enable_ false.
  EXPECT_FALSE(LoadItem<CRatio>("<ratio/>").IsEnabled());
}

TEST(Ratio, CountMethodNames) {
  // The last two cases show that wrong case and the empty text both load as 2 and save as
  // "bytes_allsession"; the unknown name itself is not kept.
  struct Case { const char* text; int method; const char* written; } cases[] = {
      {"bytes_persession", 1, "bytes_persession"}, {"bytes_allsession", 2, "bytes_allsession"},
      {"files_persession", 3, "files_persession"}, {"files_allsession", 4, "files_allsession"},
      {"FILES_ALLSESSION", 2, "bytes_allsession"}, {"", 2, "bytes_allsession"}};
  for (const auto& c : cases) {
    CRatio ratio = LoadItem<CRatio>(std::string("<ratio><countmethod>") + c.text + "</countmethod></ratio>");
    EXPECT_EQ(ratio.GetCountMethod(), c.method) << c.text;
    EXPECT_NE(ratio.Save().find(std::string("<countmethod>") + c.written + "</countmethod>"), std::string::npos);
  }
  // Values outside 1 to 4 fall back to the kBytesAllSession name.
  EXPECT_STREQ(CountMethodName(0), "bytes_allsession");
  EXPECT_STREQ(CountMethodName(7), "bytes_allsession");
}

TEST(Ratio, SixtyFourBitInitialCreditRoundTrips) {
  // enable is 0 here, but the element has children, so every other leaf is still read.
  CRatio ratio = LoadItem<CRatio>(
      "<ratio><enable>0</enable><countmethod>files_allsession</countmethod>"
      "<downloadratio>3</downloadratio><uploadratio>2</uploadratio>"
      "<initialcreditH>1</initialcreditH><initialcredit>5</initialcredit></ratio>");
  // High 1 and low 5 give 2^32 + 5.
  EXPECT_EQ(ratio.GetInitialCredit(), (uint64_t{1} << 32) + 5);
  const std::string saved = ratio.Save();
  EXPECT_NE(saved.find("<initialcreditH>1</initialcreditH><initialcredit>5</initialcredit>\r\n"),
            std::string::npos);
  // Reloading text that has CRLFs between elements must reproduce the same saved text and members.
  CRatio again = LoadItem<CRatio>(saved);
  EXPECT_EQ(again.Save(), saved);
  EXPECT_EQ(again.GetInitialCredit(), (uint64_t{1} << 32) + 5);
  EXPECT_EQ(again.GetCountMethod(), kFilesAllSession);
}

TEST(Ratio, CreditArithmeticIsSixtyFourBitAndNeverDividesByZero) {
  auto ratio = [](uint32_t download, uint32_t upload) {
    return LoadItem<CRatio>("<ratio><downloadratio>" + std::to_string(download) +
                            "</downloadratio><uploadratio>" + std::to_string(upload) +
                            "</uploadratio></ratio>");
  };
  // 2 × 10 / 3 = 20 / 3, rounded down to 6.
  EXPECT_EQ(ratio(2, 3).CalcCredit(10), 6u);
  EXPECT_EQ(ratio(1, 1).CalcCredit(uint64_t{5} << 32), uint64_t{5} << 32);
  // The intermediate 4000000000 × 2^33 exceeds 64 bits; only the wide product gives the exact
  // result after dividing by 2.
  EXPECT_EQ(ratio(4000000000u, 2).CalcCredit(uint64_t{1} << 33), uint64_t{2000000000} << 33);
  // The true result is about 4×10^9 times the maximum, so the cap applies.
  EXPECT_EQ(ratio(4000000000u, 1).CalcCredit(std::numeric_limits<uint64_t>::max()),
            std::numeric_limits<uint64_t>::max());
  // A zero upload ratio returns 0 instead of dividing.
  EXPECT_EQ(ratio(3, 0).CalcCredit(1000), 0u);
  // A zero download ratio makes the product 0.
  EXPECT_EQ(ratio(0, 3).CalcCredit(1000), 0u);
}

}  // namespace
}  // namespace ZORAD
