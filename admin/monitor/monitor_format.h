#pragma once

// The number and time texts of the monitor's lists, panels and tray hint.
// Formatted without any locale: '.' is the decimal point, no grouping.

#include <cstdint>
#include <cstdio>
#include <string>

namespace ZORASRV {

// Above 1048576: "%.2fM" of n / 1048576; else above 1024: "%.2fK" of
// n / 1024; else the plain count ("1024", "1.00K", "1024.00K").
std::string FormatBytes(uint64_t n);
// The same steps for a rate or size held as a double, "%.2f" below 1024.
std::string FormatSize(double x);
// "%02d:%02d:%02d" of a span of days; hours are not wrapped at 24. A
// negative span reads as 0.
std::string FormatTimeSpan(double span);
// The whole seconds of |span| added to |seconds|, as "%02d:%02d:%02d".
std::string FormatSecondsSpan(double span, uint64_t seconds);
// |format| filled with |args| as snprintf fills it, up to 127 bytes.
template <typename... Args>
std::string FormatText(const char* format, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}
// A download and an upload rate side by side: "%.2f / %.2f".
std::string TwoRates(double down, double up);

}  // namespace ZORASRV
