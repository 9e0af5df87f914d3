/*
 * Converts between local calendar time and the date held as a double (whole days since 1899-12-30,
 * with the time of day as the fraction), and formats that date as text. EncodeDateTime counts days
 * with the std::chrono civil calendar and adds milliseconds over a day. Decode reverses this: it
 * rounds to whole milliseconds, then splits the value into a day and a time of day. Now reads
 * system_clock, breaks it into local time with localtime_r, and encodes it with its milliseconds.
 * TickCount truncates steady_clock milliseconds to 32 bits.
 */
#include "admin/monitor/monitor_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ZORASRV {
namespace {

// Milliseconds in one day; it scales the day fraction both ways.
constexpr double kMsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;

struct Decoded {
  int year, month, day, hour, minute, second;
};

// Rounds first so that a value just under a whole second, such as 9:05:06.9999996, reads as
// 9:05:07 and not 9:05:06.
Decoded Decode(double date) {
  // Whole milliseconds since 1899-12-30 00:00, rounded as the decoder does.
  const int64_t total = std::llround(date * kMsPerDay);
  int64_t days = total / 86400000;
  int64_t ms = total % 86400000;
  // Integer division truncates toward zero, so a date before day 0 gives a negative remainder;
  // total -1 becomes day -1 and 86399999 ms, which is 1899-12-29 23:59:59.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  Decoded out{};
  // Subtracting 25569 turns the count into days since 1970-01-01, which is the epoch sys_days
  // counts from.
  const std::chrono::year_month_day civil{std::chrono::sys_days{std::chrono::days{days - kUnixEpochDays}}};
  out.year = static_cast<int>(civil.year());
  out.month = static_cast<int>(static_cast<unsigned>(civil.month()));
  out.day = static_cast<int>(static_cast<unsigned>(civil.day()));
  // Seconds are truncated, not rounded, and since ms < 86400000 the hour stays within 0..23.
  const int64_t seconds = ms / 1000;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return out;
}

}  // namespace

// Example: 1899-12-31 12:00:00 gives days 1 and 43200000 ms, which is 1 + 0.5 = 1.5.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const std::chrono::sys_days civil{std::chrono::year{year} / month / day};
  const int64_t days = civil.time_since_epoch().count() + kUnixEpochDays;
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return static_cast<double>(days) + ms / kMsPerDay;
}

double TSystemMonitorClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the sub-second part of the epoch count is kept, because to_time_t drops it and
  // localtime_r only sees whole seconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(ms));
}

uint32_t TSystemMonitorClock::TickCount() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the count modulo 2^32, so the tick wraps to 0 about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Example: 2024-02-29 23:59:59.999 stays "2024-02-29 23:59:59", because only milliseconds are
// rounded.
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
