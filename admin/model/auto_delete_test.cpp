/*
 * Checks AutoDelete's defaults, how it reads a missing child or an element without children, and
 * that the time text survives being written and read back escaped.
 */
#include "admin/model/auto_delete.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(AutoDeleteTest, ConstructorMissingChildAndEmptyElement) {
  EXPECT_EQ(AutoDelete().Save(),
            "<autodelete>\r\n<enable>0</enable>\r\n<autodeletetime>2099-12-31T00:00:00</autodeletetime>\r\n"
            "</autodelete>\r\n");
  AutoDelete item = testing::LoadItem<AutoDelete>("<autodelete><ENABLE>1</ENABLE></autodelete>");
  EXPECT_TRUE(item.enable);
  // A missing time child reads as 2099-01-01, not the 2099-12-31 a default-constructed item holds.
  EXPECT_EQ(item.autodeletetime, "2099-01-01T00:00:00");

  item.autodeletetime = "2010-05-31T23:59:59";
  // An element without children clears enable but leaves the time as it was.
  testing::LoadInto(item, "<autodelete/>");
  EXPECT_FALSE(item.enable);
  EXPECT_EQ(item.autodeletetime, "2010-05-31T23:59:59");
}

TEST(AutoDeleteTest, EscapesTheTime) {
  AutoDelete item;
  item.autodeletetime = std::string(testing::kRaw);
  EXPECT_EQ(testing::RoundTrip(item, AutoDelete()).autodeletetime, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
