/*
 * Tests IdleConf. It checks the difference between a missing <timeout>, which gives the empty
 * text, and an element without children, which sets only the time-out to "0". It also checks the
 * text written for constructor values and the escaping of both texts.
 */
#include "admin/model/idle_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(IdleConfTest, MissingTimeoutIsEmptyButAnEmptyElementGivesZero) {
  IdleConf item;
  item.idlecommand = "NOOP";
  testing::LoadInto(item, "<idle><nochangedir>1</nochangedir></idle>");
  EXPECT_EQ(item.timeout, "");
  EXPECT_FALSE(item.nofiletransfer);
  EXPECT_TRUE(item.nochangedir);
  EXPECT_EQ(item.idlecommand, "NOOP");

  // "600" shows that the childless element overwrites a set time-out, while nochangedir from the
  // earlier load stays true.
  item.timeout = "600";
  testing::LoadInto(item, "<idle/>");
  EXPECT_EQ(item.timeout, "0");
  EXPECT_TRUE(item.nochangedir);
}

TEST(IdleConfTest, WritesTheConstructorValuesAndEscapesTexts) {
  EXPECT_EQ(IdleConf().Save(),
            "<idle>\r\n<timeout>0</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
            "<nochangedir>0</nochangedir>\r\n<idlecommand>NOOP;HELP</idlecommand>\r\n</idle>\r\n");
  IdleConf item;
  item.timeout = item.idlecommand = std::string(testing::kRaw);
  IdleConf back = testing::RoundTrip(item, IdleConf());
  EXPECT_EQ(back.timeout, testing::kRaw);
  EXPECT_EQ(back.idlecommand, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
