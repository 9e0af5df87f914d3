/*
 * Tests how IPAccess picks its rules. Comments and children of other names are skipped, <ip>
 * matches in any case, and collection starts at the first <ip> after <deny_nomatch>, wrapping
 * round only when none follows. Save writes the flag first, then each rule on its own line,
 * escaped.
 */
#include "admin/model/ip_access.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::LoadItem;
using Rules = std::vector<std::string>;

// The comment and <other> between the rules do not end the list, and the upper-case <IP> still
// counts; Save writes it back as lower-case <ip>.
TEST(IPAccessTest, ReadsTheRulesAfterTheFlagAndWritesThemInOrder) {
  IPAccess item = LoadItem<IPAccess>(
      "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+10.0.0.0/8</ip><!--x--><other>no</other>"
      "<IP>-1.2.3.4</IP></ipaccess>");
  EXPECT_TRUE(item.deny_nomatch);
  EXPECT_EQ(item.items, (Rules{"+10.0.0.0/8", "-1.2.3.4"}));
  EXPECT_EQ(item.Save(),
            "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+10.0.0.0/8</ip>\r\n"
            "<ip>-1.2.3.4</ip>\r\n</ipaccess>\r\n");
}

TEST(IPAccessTest, ListsAreReadFromTheirFirstRuleAsTheEngineReadsThem) {
  // Without the flag every rule counts, the first one included.
  IPAccess noFlag = LoadItem<IPAccess>("<ipaccess><ip>+1.1.1.1</ip><ip>+2.2.2.2</ip></ipaccess>");
  EXPECT_FALSE(noFlag.deny_nomatch);
  EXPECT_EQ(noFlag.items, (Rules{"+1.1.1.1", "+2.2.2.2"}));

  // A rule after the flag is found first; one before it counts only when
  // none follows (the lookup wraps round).
  IPAccess after = LoadItem<IPAccess>(
      "<ipaccess><ip>+1.1.1.1</ip><deny_nomatch>0</deny_nomatch><ip>+2.2.2.2</ip></ipaccess>");
  EXPECT_EQ(after.items, (Rules{"+2.2.2.2"}));
  IPAccess before =
      LoadItem<IPAccess>("<ipaccess><ip>+1.1.1.1</ip><deny_nomatch>1</deny_nomatch></ipaccess>");
  EXPECT_EQ(before.items, (Rules{"+1.1.1.1"}));

  // A childless element leaves the flag off and no rules.
  IPAccess empty = LoadItem<IPAccess>("<ipaccess/>");
  EXPECT_FALSE(empty.deny_nomatch);
  EXPECT_TRUE(empty.items.empty());
}

TEST(IPAccessTest, EscapesRules) {
  IPAccess item;
  item.items = {std::string(testing::kRaw)};
  // The rule must appear escaped in the saved text and come back unchanged when read.
  EXPECT_NE(item.Save().find(testing::kEscaped), std::string::npos);
  EXPECT_EQ(testing::RoundTrip(item, IPAccess()).items, item.items);
}

}  // namespace
}  // namespace ZORASRV
