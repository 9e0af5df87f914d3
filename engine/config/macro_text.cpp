/*
 * Rewrites literal macro occurrences in a text and formats byte counts and times of day as macro
 * values.
 */
#include "engine/config/macro_text.h"

#include <cstdio>

namespace ZORAD {

void ReplaceMacro(std::string& text, std::string_view macro, std::string_view value) {
  // An empty macro is found at every position without advancing, so without this return the loop
  // would never end.
  if (macro.empty()) return;
  size_t found = text.find(macro);
  if (found == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + value.size());
  size_t from = 0;
  while (found != std::string::npos) {
    out.append(text, from, found - from).append(value);
    from = found + macro.size();
    found = text.find(macro, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
}

std::string FormatMegabytes(uint64_t bytes) {
  char text[64];
  // For example, 1572864 bytes gives "1.50MB".
  std::snprintf(text, sizeof text, "%.2fMB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string FormatTimeOfDay(const DateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

}  // namespace ZORAD
