#pragma once

// CEventUserCondition: the user-name condition of an event rule: an optional
// "!", then a name pattern (platform/files/name_pattern.h: "*" and "?",
// letters in any case, ";" between alternatives). With "!" the rule takes
// the names the pattern does not match. Every text is valid; a pattern left
// empty matches no name (so "!" alone matches every name).
//
// A plain value, read-only once parsed; it may be shared between threads.

#include <string_view>

#include "platform/files/name_pattern.h"

namespace ZORAD {

class CEventUserCondition {
 public:
  void Parse(std::string_view text);
  bool Matches(std::string_view userName) const;

 private:
  bool negate_ = false;
  platform::files::NamePattern pattern_;
};

}  // namespace ZORAD
