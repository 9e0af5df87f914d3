/*
 * Tests the traffic-control item through the shared model-testing helpers. Element names are
 * matched without regard to letter case, comment children are skipped, and entities are decoded on
 * load and escaped again on save. An empty element still writes both list containers.
 */
#include "admin/model/traffic_control.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using Items = std::vector<std::string>;

TEST(TrafficControlTest, ReadsTheItemsOfEachContainer) {
  // Inbound comes before enable and outbound in the input, yet Save writes the table's order.
  TrafficControl item = testing::LoadItem<TrafficControl>(
      "<traffic-control><inbound><tfc_item>5,1,/in</tfc_item></inbound><enable>1</enable>"
      "<OUTBOUND><tfc_item>10,60,/pub</tfc_item><!--c--><tfc_item>1,1,/a&amp;b</tfc_item>"
      "</OUTBOUND></traffic-control>");
  EXPECT_TRUE(item.enable);
  EXPECT_EQ(item.outbound, (Items{"10,60,/pub", "1,1,/a&b"}));
  EXPECT_EQ(item.inbound, (Items{"5,1,/in"}));
  EXPECT_EQ(item.Save(),
            "<traffic-control>\r\n<enable>1</enable>\r\n<outbound>\r\n<tfc_item>10,60,/pub</tfc_item>\r\n"
            "<tfc_item>1,1,/a&amp;b</tfc_item>\r\n</outbound>\r\n<inbound>\r\n"
            "<tfc_item>5,1,/in</tfc_item>\r\n</inbound>\r\n</traffic-control>\r\n");
}

TEST(TrafficControlTest, EmptyListsWriteTheirContainers) {
  TrafficControl item;
  item.enable = true;
  // Enable is set to true first, so the false afterwards shows that the empty element went through
  // LoadEmpty.
  testing::LoadInto(item, "<traffic-control/>");
  EXPECT_FALSE(item.enable);
  EXPECT_EQ(item.Save(),
            "<traffic-control>\r\n<enable>0</enable>\r\n<outbound>\r\n</outbound>\r\n<inbound>\r\n"
            "</inbound>\r\n</traffic-control>\r\n");
}

}  // namespace
}  // namespace ZORASRV
