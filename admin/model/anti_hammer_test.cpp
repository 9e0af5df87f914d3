/*
 * Checks AntiHammer's reading, writing and escaping with the model test helpers. It covers
 * children in any order and case, "0" for missing ones, guesser leaves written only when set, the
 * reduced reset for a child-less element, and text that survives escaping.
 */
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
  // A document written before the guesser brake existed has it off.
  EXPECT_EQ(item.failedlogins, "0");
  // The failed leaves read as "0", so GuesserBrakeSet is false and they are left out; each line
  // ends in CR LF.
  EXPECT_EQ(item.Save(),
            "<anti-hammer>\r\n<connections>5</connections>\r\n<inseconds>0</inseconds>\r\n"
            "<blockseconds>60</blockseconds>\r\n</anti-hammer>\r\n");
  AntiHammer guesser = LoadItem<AntiHammer>(
      "<anti-hammer><FailedBlockSeconds>3600</FailedBlockSeconds><failedlogins>60</failedlogins>"
      "<failedinseconds>1800</failedinseconds></anti-hammer>");
  EXPECT_EQ(guesser.failedlogins, "60");
  EXPECT_EQ(guesser.failedinseconds, "1800");
  EXPECT_EQ(guesser.failedblockseconds, "3600");
  // failedlogins 60 switches the brake on, so all three failed leaves follow the connection
  // leaves, in table order rather than document order.
  EXPECT_EQ(guesser.Save(),
            "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds>0</inseconds>\r\n"
            "<blockseconds>0</blockseconds>\r\n<failedlogins>60</failedlogins>\r\n"
            "<failedinseconds>1800</failedinseconds>\r\n<failedblockseconds>3600</failedblockseconds>\r\n"
            "</anti-hammer>\r\n");
}

TEST(AntiHammerTest, AnElementWithoutChildrenOnlySwitchesTheCheckOff) {
  // The read fails without children, so only LoadEmpty's two fields are set; inseconds and
  // blockseconds stay empty and are written as empty elements.
  AntiHammer fresh = LoadItem<AntiHammer>("<anti-hammer>\r\n</anti-hammer>");
  EXPECT_EQ(fresh.connections, "0");
  EXPECT_EQ(fresh.Save(),
            "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds></inseconds>\r\n"
            "<blockseconds></blockseconds>\r\n</anti-hammer>\r\n");

  // Values set beforehand show which fields a self-closed element's LoadEmpty leaves alone.
  AntiHammer held;
  held.connections = "9";
  held.inseconds = "3";
  held.failedlogins = "60";
  held.failedinseconds = "3600";
  LoadInto(held, "<anti-hammer/>");
  EXPECT_EQ(held.connections, "0");
  EXPECT_EQ(held.inseconds, "3");
  // failedlogins is reset to "0" while failedinseconds keeps 3600.
  EXPECT_EQ(held.failedlogins, "0");
  EXPECT_EQ(held.failedinseconds, "3600");
}

TEST(AntiHammerTest, EscapesEveryText) {
  AntiHammer item;
  // Only the connection leaves carry the raw text; the guesser leaves stay empty and are not
  // written.
  item.connections = item.inseconds = item.blockseconds = std::string(testing::kRaw);
  std::string text = item.Save();
  EXPECT_NE(text.find("<inseconds>" + std::string(testing::kEscaped) + "</inseconds>"),
            std::string::npos);
  // Reading back into a fresh item checks that each escaped text decodes to the raw one.
  AntiHammer back = testing::RoundTrip(item, AntiHammer());
  EXPECT_EQ(back.connections, testing::kRaw);
  EXPECT_EQ(back.blockseconds, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
