#include "admin/model/anti_hammer.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::LoadInto;
using testing::LoadItem;

TEST(AntiHammerTest, ReadsChildrenInAnyOrderAndCaseAndWritesTheTableOrder) {
  AntiHammer item = LoadItem<AntiHammer>(
      "<anti-hammer><BLOCKSECONDS>60</BLOCKSECONDS><Connections>5</Connections></anti-hammer>");
  EXPECT_EQ(item.connections, "5");
  EXPECT_EQ(item.inseconds, "0");  // missing
  EXPECT_EQ(item.blockseconds, "60");
  EXPECT_EQ(item.Save(),
            "<anti-hammer>\r\n<connections>5</connections>\r\n<inseconds>0</inseconds>\r\n"
            "<blockseconds>60</blockseconds>\r\n</anti-hammer>\r\n");
}

TEST(AntiHammerTest, AnElementWithoutChildrenOnlySwitchesTheCheckOff) {
  AntiHammer fresh = LoadItem<AntiHammer>("<anti-hammer>\r\n</anti-hammer>");
  EXPECT_EQ(fresh.connections, "0");
  EXPECT_EQ(fresh.Save(),
            "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds></inseconds>\r\n"
            "<blockseconds></blockseconds>\r\n</anti-hammer>\r\n");

  AntiHammer held;
  held.connections = "9";
  held.inseconds = "3";
  LoadInto(held, "<anti-hammer/>");
  EXPECT_EQ(held.connections, "0");
  EXPECT_EQ(held.inseconds, "3");
}

TEST(AntiHammerTest, EscapesEveryText) {
  AntiHammer item;
  item.connections = item.inseconds = item.blockseconds = std::string(testing::kRaw);
  std::string text = item.Save();
  EXPECT_NE(text.find("<inseconds>" + std::string(testing::kEscaped) + "</inseconds>"),
            std::string::npos);
  AntiHammer back = testing::RoundTrip(item, AntiHammer());
  EXPECT_EQ(back.connections, testing::kRaw);
  EXPECT_EQ(back.blockseconds, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
