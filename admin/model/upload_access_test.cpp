/*
 * Tests that the upload-access flag defaults to true, both for a missing child and for an empty
 * element, and that only the file rules after the flag are kept and written escaped.
 */
#include "admin/model/upload_access.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using Rules = std::vector<std::string>;

TEST(UploadAccessTest, MissingFlagIsTrueAndEveryRuleIsRead) {
  UploadAccess item = testing::LoadItem<UploadAccess>(
      "<uploadaccess><file>-*.exe</file><file>+*.txt</file></uploadaccess>");
  EXPECT_TRUE(item.allow_nomatch);
  EXPECT_EQ(item.items, (Rules{"-*.exe", "+*.txt"}));

  // The flag is set to false first, so the reset by the empty element is visible.
  item.allow_nomatch = false;
  testing::LoadInto(item, "<uploadaccess/>");
  EXPECT_TRUE(item.allow_nomatch);
}

TEST(UploadAccessTest, RulesAfterTheFlagAreWrittenEscaped) {
  // The "+before" rule comes before the flag and is dropped, so only one rule is kept.
  UploadAccess item = testing::LoadItem<UploadAccess>(
      "<uploadaccess><file>+before</file><allow_nomatch>0</allow_nomatch><file>-a&amp;b*</file></uploadaccess>");
  EXPECT_FALSE(item.allow_nomatch);
  EXPECT_EQ(item.items, (Rules{"-a&b*"}));
  EXPECT_EQ(item.Save(),
            "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n<file>-a&amp;b*</file>\r\n"
            "</uploadaccess>\r\n");
}

}  // namespace
}  // namespace ZORASRV
