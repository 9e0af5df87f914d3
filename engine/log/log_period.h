#pragma once

// The rotation periods of the activity log and their calendar arithmetic.
// A period always begins at local midnight: daily every day, weekly on
// Sunday, monthly on the 1st, yearly on 1 January; a single file never ends
// its period.
//
// A date is compared as one number (DateKey: year * 10000 + month * 100 +
// day), so the writer decides "is the period over?" for every line with one
// comparison against the cached first date of the next period.

#include <cstdint>
#include <string>

#include "engine/base/xml_util.h"

namespace ZORAD {

// The codes of <logfiletype>.
inline constexpr int kLogPeriodSingle = 1;
inline constexpr int kLogPeriodDaily = 2;
inline constexpr int kLogPeriodWeekly = 3;
inline constexpr int kLogPeriodMonthly = 4;
inline constexpr int kLogPeriodYearly = 5;

using DateKey = uint32_t;
// Later than every date: the end of a period that never ends.
inline constexpr DateKey kNeverDateKey = UINT32_MAX;

DateKey DateKeyOf(const DateTime& when);

// The first date of the period after the one that holds |start|: the next
// day, the first Sunday after start's date, the 1st of the next month or
// 1 January of the next year. kNeverDateKey for a single file and for any
// code that is not a period.
DateKey NextPeriodStart(int period, const DateTime& start);

// Whether |now| still lies in the period that began at |start|. A clock set
// back before |start| stays in the period.
bool IsSamePeriodForTesting(int period, const DateTime& start, const DateTime& now);

// What the file of the period holding |start| is called once the period is
// over: "YYYY-MM-DD-" (daily, weekly), "YYYY-MM-" (monthly), "YYYY-"
// (yearly) in front of |baseName|; the plain |baseName| otherwise.
std::string RotatedLogName(int period, const DateTime& start, const std::string& baseName);

// 0 for Sunday to 6 for Saturday, from the date alone.
int DayOfWeek(int year, int month, int day);

}  // namespace ZORAD
