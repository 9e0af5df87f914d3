#pragma once

// Macros are "$(NAME)" placeholders in reply texts, welcome texts and
// message files. Replacement is literal and case-sensitive, left to right;
// within one replacement a value is never scanned again, so a value that
// itself holds a macro stays as it is. (Welcome texts are expanded by
// several replacements in turn, the statistics' first and the names'
// last: a server name holding "$(USER)" there becomes the account's name.)

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/xml_util.h"

namespace ZORAD {

// Macro names ("$(FILE)") and their values.
using Macros = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// |text| with every macro of |macros| replaced in one pass: a value is
// never scanned again, so a value holding a macro's name (a file called
// "$(FILETO)") stays as it is. The first macro named at a place wins.
std::string FillMacros(std::string_view text, Macros macros);

// Replaces every occurrence of the macro |macro| in |text| by |value|, as
// FillMacros does.
void ReplaceMacro(std::string& text, std::string_view macro, std::string_view value);

// The value formats the statistics macros share:
// bytes as "%.2fMB" (1 MB = 1048576 bytes), a time of day as "%02d:%02d:%02d".
std::string FormatMegabytes(uint64_t bytes);
std::string FormatTimeOfDay(const DateTime& time);

}  // namespace ZORAD
