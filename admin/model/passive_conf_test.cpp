/*
 * Checks the passive-mode item through text documents: the two sets of defaults, the exact written
 * form, the dropping of an older writer's leading line break across repeated round trips, and that
 * every text survives escaping.
 */
#include "admin/model/passive_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::LoadItem;

TEST(PassiveConfTest, DefaultsOfAnEmptyElementAndOfMissingChildren) {
  // No children, so Read reports false and LoadEmpty's values appear, not the table's.
  PassiveConf empty = LoadItem<PassiveConf>("<passivemode/>");
  EXPECT_EQ(empty.port_begin, "41000");
  EXPECT_EQ(empty.port_end, "42000");
  EXPECT_EQ(empty.ip, "0.0.0.0");
  EXPECT_EQ(empty.out_ip, "");
  EXPECT_EQ(empty.ignoreout_ip, "");

  // With one child present, the table's missing-child defaults fill in the other four fields.
  PassiveConf onlyIp = LoadItem<PassiveConf>("<passivemode><ip>10.0.0.1</ip></passivemode>");
  EXPECT_EQ(onlyIp.port_begin, "15000");
  EXPECT_EQ(onlyIp.port_end, "15300");
  EXPECT_EQ(onlyIp.ip, "10.0.0.1");
  EXPECT_EQ(onlyIp.out_ip, "");
  EXPECT_EQ(onlyIp.ignoreout_ip, "");
}

TEST(PassiveConfTest, WritesEveryValueOnItsOwnLine) {
  PassiveConf item = LoadItem<PassiveConf>("<passivemode/>");
  item.ignoreout_ip = "192.168.0.0/16";
  EXPECT_EQ(item.Save(),
            "<passivemode>\r\n<port_begin>41000</port_begin>\r\n<port_end>42000</port_end>\r\n"
            "<ip>0.0.0.0</ip>\r\n<out_ip></out_ip>\r\n<ignoreout_ip>192.168.0.0/16</ignoreout_ip>\r\n"
            "</passivemode>\r\n");
}

TEST(PassiveConfTest, TheLocalNetworkGainsNoLineBreakPerRoundTrip) {
  // The form an older writer produced: a line break after the start tag.
  PassiveConf item = LoadItem<PassiveConf>(
      "<passivemode><ignoreout_ip>\r\n192.168.0.0/16</ignoreout_ip></passivemode>");
  EXPECT_EQ(item.ignoreout_ip, "192.168.0.0/16");
  // Each RoundTrip saves and reloads into a fresh item; two in a row must still give the bare
  // network, so no line break comes back.
  PassiveConf again = testing::RoundTrip(item, PassiveConf());
  again = testing::RoundTrip(again, PassiveConf());
  EXPECT_EQ(again.ignoreout_ip, "192.168.0.0/16");
}

TEST(PassiveConfTest, EscapesEveryText) {
  PassiveConf item;
  // All five fields get the same raw text, so each must be escaped by Save and restored by Load.
  item.port_begin = item.port_end = item.ip = item.out_ip = item.ignoreout_ip =
      std::string(testing::kRaw);
  PassiveConf back = testing::RoundTrip(item, PassiveConf());
  for (const std::string* text :
       {&back.port_begin, &back.port_end, &back.ip, &back.out_ip, &back.ignoreout_ip})
    EXPECT_EQ(*text, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
