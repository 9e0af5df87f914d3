/*
 * Checks the <autodelete> item: the default time used when none is given, a byte-for-byte round
 * trip of a saved document, the second from which expiry holds, and that expiry turned off never
 * expires.
 */
#include "engine/config/auto_delete.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

DateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms = 0) {
  DateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.milliseconds = ms;
  return t;
}

TEST(AutoDelete, EnabledWithoutTimeExpiresAtOnce) {
  CAutoDelete expiry = LoadItem<CAutoDelete>("<autodelete><enable>1</enable></autodelete>");
  EXPECT_EQ(expiry.GetTimeForTesting(), At(2002, 1, 1, 0, 0, 0));
  EXPECT_TRUE(expiry.IsExpired(At(2024, 6, 1, 12, 0, 0)));
  EXPECT_EQ(expiry.Save(),
            "<autodelete>\r\n<enable>1</enable>\r\n<autodeletetime>2002-01-01T00:00:00</autodeletetime>\r\n"
            "</autodelete>\r\n");
}

TEST(AutoDelete, ExpiresFromTheSecondOn) {
  const std::string xml =
      "<autodelete>\r\n<enable>1</enable>\r\n<autodeletetime>2010-05-31T23:59:59</autodeletetime>\r\n"
      "</autodelete>\r\n";
  CAutoDelete expiry = LoadItem<CAutoDelete>(xml);
  EXPECT_EQ(expiry.Save(), xml);
  // 23:59:58.999 is still before the expiry, because milliseconds are not compared and the second
  // is one short.
  EXPECT_FALSE(expiry.IsExpired(At(2010, 5, 31, 23, 59, 58, 999)));
  EXPECT_TRUE(expiry.IsExpired(At(2010, 5, 31, 23, 59, 59, 0)));
  EXPECT_TRUE(expiry.IsExpired(At(2010, 6, 1, 0, 0, 0)));
  // A later hour, minute and second do not outweigh an earlier year.
  EXPECT_FALSE(expiry.IsExpired(At(2009, 12, 31, 23, 59, 59)));
}

TEST(AutoDelete, DisabledNeverExpires) {
  // An element with no children turns expiry off, whatever time is asked about.
  EXPECT_FALSE(LoadItem<CAutoDelete>("<autodelete/>").IsExpired(At(2099, 1, 1, 0, 0, 0)));
  CAutoDelete off = LoadItem<CAutoDelete>(
      "<autodelete><enable>0</enable><autodeletetime>2000-01-01T00:00:00</autodeletetime></autodelete>");
  EXPECT_FALSE(off.IsExpired(At(2099, 1, 1, 0, 0, 0)));
}

}  // namespace
}  // namespace ZORAD
