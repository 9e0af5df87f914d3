/*
 * Writes and reads the fixed 20-character local time stamp that starts each log line. Parsing
 * checks the separators at fixed positions and reads each field's digits. It then refuses
 * out-of-range values and impossible dates, and fills in the weekday from the date.
 */
#include "engine/log/log_stamp.h"

#include <cstdio>

#include "engine/log/log_period.h"

namespace ZORAD {
namespace {

// The decimal number of |count| digits at |text[at]|, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    // A non-digit gives -1, which the range checks in ParseLogStamp then refuse.
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool DaysInMonthAllow(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table allows 29 days for February; the leap test below refuses 29 February in any other
  // year, such as 2023-02-29.
  if (day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

}  // namespace

void AppendLogStamp(std::string& line, const DateTime& when) {
  char stamp[48];
  const int length = std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned{when.year},
                                   unsigned{when.month}, unsigned{when.day}, unsigned{when.hour},
                                   unsigned{when.minute}, unsigned{when.second});
  line.append(stamp, static_cast<size_t>(length));
}

std::optional<DateTime> ParseLogStamp(std::string_view text) {
  // "YYYY-MM-DD hh:mm:ss "
  if (text.size() < kLogStampLength) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
      text[19] != ' ')
    return std::nullopt;
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // A second of 60 is accepted, for a leap second.
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60 || !DaysInMonthAllow(year, month, day))
    return std::nullopt;
  DateTime when;
  when.year = static_cast<uint16_t>(year);
  when.month = static_cast<uint16_t>(month);
  when.day = static_cast<uint16_t>(day);
  when.hour = static_cast<uint16_t>(hour);
  when.minute = static_cast<uint16_t>(minute);
  when.second = static_cast<uint16_t>(second);
  when.dayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
  // A stamp carries whole seconds only.
  when.milliseconds = 0;
  return when;
}

}  // namespace ZORAD
