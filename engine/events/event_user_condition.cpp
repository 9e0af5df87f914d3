/*
 * Strips an optional leading "!", builds the name pattern from the rest, and inverts the pattern's
 * answer when negated.
 */
#include "engine/events/event_user_condition.h"

namespace ZORAD {

void CEventUserCondition::Parse(std::string_view text) {
  negate_ = text.starts_with('!');
  if (negate_) text.remove_prefix(1);
  pattern_ = platform::files::NamePattern(text);
}

bool CEventUserCondition::Matches(std::string_view userName) const { return pattern_.Matches(userName) != negate_; }

}  // namespace ZORAD
