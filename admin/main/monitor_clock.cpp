/*
 * Converts between calendar dates and a day-count value: days since 1899-12-30, plus the fraction
 * of a day for the time. EncodeDateTime builds that value, and Now() uses it on the local wall
 * clock. Decode rounds the value to milliseconds, splits it into a day and a time of day, and maps
 * the day back to a date. The two format functions print what Decode returns.
 */
#include "admin/main/monitor_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ZORASRV {
namespace {

constexpr double kMsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so each year runs from March and a
  // leap day is its last day.
  y -= m <= 2;
  // Rounds toward minus infinity, so years before 0 fall into the right 400-year era of 146097
  // days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

struct Decoded {
  int year, month, day, hour, minute, second;
};

Decoded Decode(double date) {
  // Whole milliseconds since 1899-12-30 00:00, rounded as the decoder does.
  const int64_t total = std::llround(date * kMsPerDay);
  int64_t days = total / 86400000;
  int64_t ms = total % 86400000;
  // Truncating division leaves a negative remainder for dates before the base. For example, -0.25
  // gives days 0 and ms -21600000, which become days -1 and 64800000: 1899-12-29 18:00:00.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  Decoded out{};
  CivilFromDays(days - kUnixEpochDays, out.year, out.month, out.day);
  const int64_t seconds = ms / 1000;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return out;
}

}  // namespace

// Example: 1970-01-01 12:00:00.000 gives day 0 + 25569, plus 43200000 / 86400000, so 25569.5.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDays;
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return static_cast<double>(days) + ms / kMsPerDay;
}

double TSystemMonitorClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(ms));
}

uint32_t TSystemMonitorClock::TickCount() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Truncating to 32 bits makes the count wrap after about 49.7 days of steady-clock time.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string FormatDateTime(double date) {
  const Decoded d = Decode(date);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return buffer;
}

std::string FormatTimeOfDay(double date) {
  const Decoded d = Decode(date);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", d.hour, d.minute, d.second);
  return buffer;
}

}  // namespace ZORASRV
