/*
 * Checks CEventTimeCondition against a table of condition texts and moments, then against texts
 * that must fail to parse. Each case parses into a fresh object, requires Parse to succeed (or
 * fail), and compares Matches with the expected answer; failure messages carry the text and the
 * day and time tried.
 */
#include "engine/events/event_time_condition.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

// 2024-06-03 was a Monday.
DateTime At(uint16_t dayOfWeek, uint16_t hour, uint16_t minute) {
  // The day of month is 2 + dayOfWeek so the date agrees with the weekday: Sunday (0) is June 2,
  // Monday (1) June 3, Saturday (6) June 8.
  DateTime time{2024, 6, static_cast<uint16_t>(2 + dayOfWeek), hour, minute, 0, dayOfWeek, 0};
  return time;
}

// Weekday numbers follow the header's convention, 0 = Sunday.
constexpr uint16_t kSunday = 0, kMonday = 1, kTuesday = 2, kThursday = 4, kSaturday = 6;

// Covers both bounds included, the neighbouring minutes excluded, the wrong day, negation, start
// after end, unknown day words falling back to any day, letter case, numeric days, one-digit
// numbers, leading blanks, an empty day, too-short texts and out-of-range numbers.
TEST(EventTimeConditionTest, HoldsOnItsDayBetweenBothMinutesIncluded) {
  struct Case {
    const char* condition;
    DateTime now;
    bool holds;
  } cases[] = {
      {"09:00-17:30,mon", At(kMonday, 9, 0), true},
      {"09:00-17:30,mon", At(kMonday, 17, 30), true},
      {"09:00-17:30,mon", At(kMonday, 8, 59), false},
      {"09:00-17:30,mon", At(kMonday, 17, 31), false},
      {"09:00-17:30,mon", At(kTuesday, 12, 0), false},
      {"!09:00-17:30,mon", At(kTuesday, 12, 0), true},
      {"!09:00-17:30,mon", At(kMonday, 12, 0), false},
      {"22:00-06:00,sunday", At(kSunday, 23, 0), false},  // start after end never holds
      {"!22:00-06:00,sunday", At(kSunday, 23, 0), true},
      {"00:00-23:59,tue", At(kSaturday, 12, 0), true},  // "tue" is no day name: any day
      {"00:00-23:59,thu", At(kSunday, 12, 0), true},
      {"00:00-23:59,THURSDAY", At(kThursday, 1, 0), true},
      {"00:00-23:59,Thurs", At(kSunday, 1, 0), false},
      {"00:00-23:59,6", At(kSaturday, 1, 0), true},
      {"00:00-23:59,2", At(kMonday, 1, 0), false},
      {"9:5-9:05", At(kMonday, 9, 5), true},          // one digit is enough
      {" 08:00- 09:00", At(kMonday, 8, 30), true},    // blanks before numbers, no day: any day
      {"08:00-09:00,", At(kMonday, 8, 30), true},
      {"", At(kMonday, 3, 0), true},
      {"x", At(kMonday, 3, 0), true},                 // too short to mean anything
      {"12:00-25:99", At(kMonday, 23, 59), true},     // numbers get no range test
  };
  for (const Case& c : cases) {
    // A fresh object per case, so nothing from an earlier Parse carries over.
    CEventTimeCondition condition;
    // Every text in this table is valid, "" and "x" included, so Parse must return true.
    EXPECT_TRUE(condition.Parse(c.condition)) << c.condition;
    EXPECT_EQ(condition.Matches(c.now), c.holds) << c.condition << " day " << c.now.dayOfWeek << " " << c.now.hour
                                                 << ":" << c.now.minute;
  }
}

TEST(EventTimeConditionTest, AnIncompleteTextNeverHoldsEvenNegated) {
  // Each text lacks one of the four numbers or breaks the shape: "09-17,mon" has no minutes, and
  // in "123:00-13:00" the two-digit read takes "12" and then meets '3' where ':' must be.
  for (const char* text : {"09:00", "!09:00", "09:00-17", "nine to five", "09-17,mon", "123:00-13:00", "!x"}) {
    CEventTimeCondition condition;
    EXPECT_FALSE(condition.Parse(text)) << text;
    // Several hours are tried so a false answer is not one moment's coincidence; the "!" texts
    // show negation does not revive an invalid condition.
    for (uint16_t hour : {0, 9, 12, 23}) EXPECT_FALSE(condition.Matches(At(kMonday, hour, 0))) << text;
  }
}

}  // namespace
}  // namespace ZORAD
