#pragma once

// The stamp in front of every activity log line: the local time as
// "YYYY-MM-DD hh:mm:ss " (20 characters, the last a blank).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/xml_util.h"

namespace ZORAD {

inline constexpr size_t kLogStampLength = 20;

// Appends the stamp of |when| to |line|.
void AppendLogStamp(std::string& line, const DateTime& when);

// The time of a stamp at the start of |text|; nothing when |text| does not
// start with a well-formed stamp. The day of week is filled in.
std::optional<DateTime> ParseLogStamp(std::string_view text);

}  // namespace ZORAD
