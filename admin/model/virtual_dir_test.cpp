/*
 * Tests the virtual-directory list: any child element name gives an entry, field names inside an
 * entry are matched without regard to letter case, missing flags take their defaults, and every
 * text survives a write and a read unchanged.
 */
#include "admin/model/virtual_dir.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(VirtualDirTest, EveryChildIsOneEntryAndMissingFlagsTakeDefaults) {
  // The second child has no children, so its entry keeps the defaults and is still written with
  // every field.
  VirtualDir item = testing::LoadItem<VirtualDir>(
      "<virtualdir><vdir><realpath>/srv/pub/</realpath><virtualname>pub</virtualname>"
      "<MAPPEDTOPATH>/</MAPPEDTOPATH></vdir><anything/></virtualdir>");
  ASSERT_EQ(item.items.size(), 2u);
  const VdirConf& first = item.items[0];
  EXPECT_EQ(first.realpath, "/srv/pub/");
  EXPECT_EQ(first.mappedtopath, "/");
  EXPECT_EQ(first.virtualname, "pub");
  EXPECT_TRUE(first.visibleinlist);
  EXPECT_FALSE(first.showaslink);
  EXPECT_EQ(item.items[1].realpath, "");
  // Save writes the name vdir and the fields in table order, whatever the input called them; the
  // trailing slash of realpath stays.
  EXPECT_EQ(item.Save(),
            "<virtualdir>\r\n<vdir>\r\n<realpath>/srv/pub/</realpath>\r\n<mappedtopath>/</mappedtopath>\r\n"
            "<virtualname>pub</virtualname>\r\n<visibleinlist>1</visibleinlist>\r\n"
            "<showaslink>0</showaslink>\r\n</vdir>\r\n<vdir>\r\n<realpath></realpath>\r\n"
            "<mappedtopath></mappedtopath>\r\n<virtualname></virtualname>\r\n"
            "<visibleinlist>1</visibleinlist>\r\n<showaslink>0</showaslink>\r\n</vdir>\r\n"
            "</virtualdir>\r\n");
}

TEST(VirtualDirTest, EscapesEveryText) {
  VirtualDir item;
  VdirConf entry;
  // All three texts take the raw test string and both flags are set against their defaults, so the
  // round trip checks the escaping and both flag values.
  entry.realpath = entry.mappedtopath = entry.virtualname = std::string(testing::kRaw);
  entry.visibleinlist = false;
  entry.showaslink = true;
  item.items = {entry};
  VirtualDir back = testing::RoundTrip(item, VirtualDir());
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].realpath, testing::kRaw);
  EXPECT_EQ(back.items[0].mappedtopath, testing::kRaw);
  EXPECT_EQ(back.items[0].virtualname, testing::kRaw);
  EXPECT_FALSE(back.items[0].visibleinlist);
  EXPECT_TRUE(back.items[0].showaslink);
}

}  // namespace
}  // namespace ZORASRV
