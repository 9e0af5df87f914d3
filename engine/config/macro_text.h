#pragma once

// Macros are "$(NAME)" placeholders in reply texts, welcome texts and
// message files. Replacement is literal and case-sensitive, left to right;
// a replacement value is never scanned again, so a value that itself holds
// a macro stays as it is.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/xml_util.h"

namespace ZORAD {

// Replaces every occurrence of |macro| in |text| by |value|.
void ReplaceMacro(std::string& text, std::string_view macro, std::string_view value);

// The value formats the statistics macros share:
// bytes as "%.2fMB" (1 MB = 1048576 bytes), a time of day as "%02d:%02d:%02d".
std::string FormatMegabytes(uint64_t bytes);
std::string FormatTimeOfDay(const DateTime& time);

}  // namespace ZORAD
