/*
 * Turns spans held in days into whole seconds and then into "hh:mm:ss" text with unbounded hours.
 * Turns byte counts and sizes into text that moves to K or M only when the value is strictly above
 * 1024 or 1048576.
 */
#include "admin/monitor/monitor_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace ZORASRV {
namespace {

// Whole seconds of a span of days, the milliseconds rounded first.
uint64_t SpanSeconds(double span) {
  // Written as !(span > 0) so that negative spans and NaN both give 0.
  if (!(span > 0)) return 0;
  // Example: 1.5 seconds of a day is 1500 ms after rounding, and integer division gives 1 second.
  return static_cast<uint64_t>(std::llround(span * 86400000.0)) / 1000;
}

std::string HoursMinutesSeconds(uint64_t total) {
  char buffer[48];
  // Hours are total / 3600 with no wrap at 24, so 26 hours prints "26:00:00".
  std::snprintf(buffer, sizeof buffer, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, total / 3600, total % 3600 / 60,
                total % 60);
  return buffer;
}

}  // namespace

std::string FormatBytes(uint64_t n) {
  if (n > 1048576) return FormatText("%.2fM", static_cast<double>(n) / 1048576.0);
  if (n > 1024) return FormatText("%.2fK", static_cast<double>(n) / 1024.0);
  return std::to_string(n);
}

std::string FormatSize(double x) {
  if (x > 1048576.0) return FormatText("%.2fM", x / 1048576.0);
  if (x > 1024.0) return FormatText("%.2fK", x / 1024.0);
  return FormatText("%.2f", x);
}

std::string FormatTimeSpan(double span) { return HoursMinutesSeconds(SpanSeconds(span)); }

std::string FormatSecondsSpan(double span, uint64_t seconds) {
  return HoursMinutesSeconds(SpanSeconds(span) + seconds);
}

std::string TwoRates(double down, double up) { return FormatText("%.2f / %.2f", down, up); }

}  // namespace ZORASRV
