/*
 * Checks which children DirAccess takes as entries and how it escapes them.
 */
#include "admin/model/dir_access.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(DirAccessTest, ReadsEveryAccessChildAndEscapesEntries) {
  // <Access> counts whatever its case, the comment and <other> are skipped, and &amp; reads as &.
  DirAccess item = testing::LoadItem<DirAccess>(
      "<diraccess><access>RWALMI,$(HOME)</access><!--c--><Access>RL,/srv/a&amp;b</Access>"
      "<other>RL,/no</other></diraccess>");
  EXPECT_EQ(item.items, (std::vector<std::string>{"RWALMI,$(HOME)", "RL,/srv/a&b"}));
  // Tags are written lowercase whatever case they were read in.
  EXPECT_EQ(item.Save(),
            "<diraccess>\r\n<access>RWALMI,$(HOME)</access>\r\n<access>RL,/srv/a&amp;b</access>\r\n"
            "</diraccess>\r\n");
  item.items = {std::string(testing::kRaw)};
  EXPECT_EQ(testing::RoundTrip(item, DirAccess()).items, item.items);
}

}  // namespace
}  // namespace ZORASRV
