#pragma once

// CEventTimeCondition: the time-of-day condition of an event rule, written
//   [!]HH:MM-HH:MM[,DAY]
// The rule holds on DAY (any day when the word is missing or is no day
// name) from the first time to the second, both minutes included; with "!"
// it holds at every other moment. Each number has one or two digits (as
// scanf's "%02d" reads them, leading blanks and a sign allowed) and gets no
// range test, so "22:00-06:00" (start after end) never holds without "!".
// Day words, in any letter case: "0", "sun", "sunday"; "1", "mon",
// "monday"; "2", "tues", "tuesday"; "3", "wed", "wednesday"; "4", "thurs",
// "thursday"; "5", "fri", "friday"; "6", "sat", "saturday". ("tue" and
// "thu" are not among them.)
//
// A text of fewer than two characters holds at any time. A text that does
// not give all four numbers in this shape is invalid: the condition then
// never holds, with or without "!".
//
// A plain value, read-only once parsed.

#include <string_view>

#include "engine/base/xml_util.h"

namespace ZORAD {

class CEventTimeCondition {
 public:
  static constexpr unsigned kAnyDay = 8;

  // Holds at any time until Parse says otherwise.
  CEventTimeCondition() = default;

  // Reads |text|; false when it is invalid.
  bool Parse(std::string_view text);

  // |now| is the local time (its day of week 0 = Sunday).
  bool Matches(const DateTime& now) const;
  bool ValidForTesting() const { return valid_; }

 private:
  bool negate_ = false;
  bool valid_ = true;
  unsigned weekday_ = kAnyDay;
  int startMinute_ = 0;
  int endMinute_ = 1440;
};

}  // namespace ZORAD
