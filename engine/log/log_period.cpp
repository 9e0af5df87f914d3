/*
 * Calendar arithmetic for log rotation: a date is turned into a day count since 1970-01-01 and
 * back, so that adding days crosses month ends and leap years. Results are packed into DateKey
 * numbers, which compare in date order. NextPeriodStart gives the key where a period ends, and
 * RotatedLogName builds the dated name prefix.
 */
#include "engine/log/log_period.h"

#include <cstdio>

namespace ZORAD {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (valid for every year
// a DateTime can hold).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Makes the year start in March, so a leap day falls at its end; January 2024 becomes month 10
  // of 2023.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the count of days from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

DateKey KeyFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<DateKey>(year * 10000 + month * 100 + day);
}

DateKey Key(unsigned year, unsigned month, unsigned day) { return year * 10000 + month * 100 + day; }

}  // namespace

DateKey DateKeyOf(const DateTime& when) { return Key(when.year, when.month, when.day); }

int DayOfWeek(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 11) % 7);
}

DateKey NextPeriodStart(int period, const DateTime& start) {
  const int64_t days = DaysFromCivil(start.year, start.month, start.day);
  switch (period) {
    case kLogPeriodDaily:
      return KeyFromDays(days + 1);
    case kLogPeriodWeekly:
      // Adds the days left to the next Sunday, and a full week on a Sunday (0): Wednesday
      // 2024-08-21 (3) plus 4 gives 2024-08-25.
      return KeyFromDays(days + 7 - DayOfWeek(start.year, start.month, start.day));
    case kLogPeriodMonthly:
      return start.month >= 12 ? Key(start.year + 1u, 1, 1) : Key(start.year, start.month + 1u, 1);
    case kLogPeriodYearly:
      return Key(start.year + 1u, 1, 1);
    default:
      return kNeverDateKey;
  }
}

bool IsSamePeriodForTesting(int period, const DateTime& start, const DateTime& now) {
  return DateKeyOf(now) < NextPeriodStart(period, start);
}

std::string RotatedLogName(int period, const DateTime& start, const std::string& baseName) {
  // Stays empty for a single file or an unknown code, so the plain base name is returned.
  char prefix[32] = "";
  switch (period) {
    case kLogPeriodDaily:
    case kLogPeriodWeekly:
      std::snprintf(prefix, sizeof prefix, "%04u-%02u-%02u-", unsigned{start.year}, unsigned{start.month},
                    unsigned{start.day});
      break;
    case kLogPeriodMonthly:
      std::snprintf(prefix, sizeof prefix, "%04u-%02u-", unsigned{start.year}, unsigned{start.month});
      break;
    case kLogPeriodYearly:
      std::snprintf(prefix, sizeof prefix, "%04u-", unsigned{start.year});
      break;
    default:
      break;
  }
  return prefix + baseName;
}

}  // namespace ZORAD
