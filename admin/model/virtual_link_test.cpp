/*
 * Checks which <vlink> children VirtualLink reads, depending on where the flag stands, and how it
 * writes and escapes links, through the model's test helpers.
 */
#include "admin/model/virtual_link.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using Links = std::vector<std::string>;

TEST(VirtualLinkTest, LinksFollowTheFlagOrStartAtTheFirstChild) {
  VirtualLink item = testing::LoadItem<VirtualLink>(
      "<virtuallink><vlink>old,/a</vlink><resolvelinkfile>1</resolvelinkfile><vlink>pub,/srv/pub</vlink>"
      "<x>no</x></virtuallink>");
  EXPECT_TRUE(item.resolvelinkfile);
  // The <vlink> before the flag and the unknown <x> are dropped: only entries after
  // <resolvelinkfile> count.
  EXPECT_EQ(item.items, (Links{"pub,/srv/pub"}));

  VirtualLink noFlag =
      testing::LoadItem<VirtualLink>("<virtuallink><vlink>a,/a</vlink><vlink>b,/b</vlink></virtuallink>");
  EXPECT_FALSE(noFlag.resolvelinkfile);
  EXPECT_EQ(noFlag.items, (Links{"a,/a", "b,/b"}));

  noFlag.resolvelinkfile = true;
  // An empty element resets the flag through LoadEmpty but leaves the two links loaded before.
  testing::LoadInto(noFlag, "<virtuallink/>");
  EXPECT_FALSE(noFlag.resolvelinkfile);
  EXPECT_EQ(noFlag.items.size(), 2u);
}

TEST(VirtualLinkTest, WritesAndEscapesLinks) {
  VirtualLink item;
  item.items = {std::string(testing::kRaw)};
  EXPECT_EQ(item.Save(), "<virtuallink>\r\n<resolvelinkfile>0</resolvelinkfile>\r\n<vlink>" +
                             std::string(testing::kEscaped) + "</vlink>\r\n</virtuallink>\r\n");
  // Saving, then loading into a fresh item, gives back the raw text unescaped.
  EXPECT_EQ(testing::RoundTrip(item, VirtualLink()).items, item.items);
}

}  // namespace
}  // namespace ZORASRV
