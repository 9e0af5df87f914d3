/*
 * Expands $(NAME) macros in one left-to-right pass and formats the values that statistics macros
 * share.
 */
#include "engine/base/macro_text.h"

#include <cstdio>

namespace ZORAD {

std::string FillMacros(std::string_view text, Macros macros) {
  std::string out;
  out.reserve(text.size() + 64);
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    // Macros are tried only where "$(" starts, so other text is copied byte by byte without
    // scanning the list.
    if (text.compare(pos, 2, "$(") == 0) {
      for (const auto& [macro, value] : macros) {
        // An empty name is skipped, since it would match everywhere without advancing pos.
        if (!macro.empty() && text.compare(pos, macro.size(), macro) == 0) {
          out += value;
          pos += macro.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

void ReplaceMacro(std::string& text, std::string_view macro, std::string_view value) {
  // Returns early so that a text without the macro is not rebuilt.
  if (text.find(macro) == std::string::npos) return;
  text = FillMacros(text, {{macro, value}});
}

std::string FormatMegabytes(uint64_t bytes) {
  char text[64];
  // For example, 1572864 bytes divides to 1.5 and prints "1.50MB".
  std::snprintf(text, sizeof text, "%.2fMB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string FormatTimeOfDay(const DateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

}  // namespace ZORAD
