#include "engine/config/upload_access.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

TEST(UploadAccess, FirstMatchingRuleDecidesElseAllowNoMatch) {
  CUploadAccess strict = LoadItem<CUploadAccess>(
      "<uploadaccess><allow_nomatch>0</allow_nomatch><file>+*.txt</file><file>-*.exe</file>"
      "<file>+a.*</file></uploadaccess>");
  EXPECT_EQ(strict.IsUploadAllowed("a.txt"), true);
  EXPECT_EQ(strict.IsUploadAllowed("A.TXT"), true);
  // "-*.exe" matches before "+a.*" is reached, so the upload is refused.
  EXPECT_EQ(strict.IsUploadAllowed("a.exe"), false);
  // No rule matches, and allow_nomatch is 0, so the answer is false rather than nullopt.
  EXPECT_EQ(strict.IsUploadAllowed("b.zip"), false);
  EXPECT_EQ(strict.IsUploadAllowed("a.zip"), true);

  CUploadAccess open = LoadItem<CUploadAccess>(
      "<uploadaccess><allow_nomatch>1</allow_nomatch><file>-*.exe;*.com</file></uploadaccess>");
  // The ';' list makes "*.com" match, ignoring case.
  EXPECT_EQ(open.IsUploadAllowed("x.COM"), false);
  EXPECT_EQ(open.IsUploadAllowed("x.zip"), std::nullopt);  // the group decides
}

TEST(UploadAccess, RulesFollowAllowNoMatchAndShortTextsAreDropped) {
  CUploadAccess access = LoadItem<CUploadAccess>(
      "<uploadaccess><file>-early</file><allow_nomatch>0</allow_nomatch>"
      "<file>+</file><other>+x</other><FILE>-*.bat</FILE><file>*a</file></uploadaccess>");
  ASSERT_EQ(access.GetRulesForTesting().size(), 2u);
  EXPECT_EQ(access.GetRulesForTesting()[0].Format(), "-*.bat");
  EXPECT_EQ(access.GetRulesForTesting()[1].Format(), "-a");  // only "+" allows
  EXPECT_FALSE(access.AllowsNoMatchForTesting());

  CUploadAccess noFlag = LoadItem<CUploadAccess>("<uploadaccess><file>+*.txt</file></uploadaccess>");
  EXPECT_TRUE(noFlag.AllowsNoMatchForTesting());
  EXPECT_EQ(noFlag.GetRulesForTesting().size(), 1u);
  EXPECT_TRUE(LoadItem<CUploadAccess>("<uploadaccess/>").AllowsNoMatchForTesting());
}

TEST(UploadAccess, SavesExactlyWithEscapedPatterns) {
  const std::string xml =
      "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n<file>+*.txt</file>\r\n"
      "<file>-a&amp;b&lt;*</file>\r\n</uploadaccess>\r\n";
  CUploadAccess access = LoadItem<CUploadAccess>(xml);
  // The stored pattern is unescaped; Save escapes it again.
  EXPECT_EQ(access.GetRulesForTesting()[1].GetPatternForTesting(), "a&b<*");
  EXPECT_EQ(access.Save(), xml);
  EXPECT_EQ(CUploadAccess().Save(),
            "<uploadaccess>\r\n<allow_nomatch>1</allow_nomatch>\r\n</uploadaccess>\r\n");
}

}  // namespace
}  // namespace ZORAD
