/*
 * Parses an optional "!" and a CIpNet pattern, then matches addresses against them; a failed parse
 * makes Matches answer false for every address.
 */
#include "engine/events/event_ip_condition.h"

namespace ZORAD {

bool CEventIpCondition::Parse(std::string_view text) {
  *this = CEventIpCondition();
  // Any text shorter than two characters, "!" included, keeps the default that matches every
  // address.
  if (text.size() < 2) return true;
  if (text.starts_with('!')) {
    negate_ = true;
    text.remove_prefix(1);
  }
  everyAddress_ = false;
  valid_ = net_.Parse(text);
  return valid_;
}

bool CEventIpCondition::Matches(uint32_t address) const {
  if (!valid_) return false;
  const bool inside = everyAddress_ || net_.Matches(address);
  // Comparing with != flips the answer when the condition is negated; an invalid condition never
  // reaches this line.
  return inside != negate_;
}

}  // namespace ZORAD
