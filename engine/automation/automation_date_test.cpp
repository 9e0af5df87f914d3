/*
 * Checks automation dates at the epoch, at the start of 1900 and 2000, on a leap day, and with
 * fractions of a day from the time.
 */
#include "engine/automation/automation_date.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

DateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
  DateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

TEST(AutomationDateTest, CountsDaysFromTheAutomationEpoch) {
  EXPECT_DOUBLE_EQ(AutomationDate(At(1899, 12, 30)), 0.0);
  // December 30 to January 1 is two days.
  EXPECT_DOUBLE_EQ(AutomationDate(At(1900, 1, 1)), 2.0);
  EXPECT_DOUBLE_EQ(AutomationDate(At(2000, 1, 1)), 36526.0);
  EXPECT_DOUBLE_EQ(AutomationDate(At(2000, 1, 1, 6)), 36526.25);
  // 2024-02-29 exists in the civil calendar, and 18 hours add 0.75 of a day.
  EXPECT_DOUBLE_EQ(AutomationDate(At(2024, 2, 29, 18)), 45351.75);
  EXPECT_NEAR(AutomationDate(At(2024, 2, 29, 23, 59, 59)), 45351.0 + 86399.0 / 86400.0, 1e-9);
}

}  // namespace
}  // namespace ZORAD
