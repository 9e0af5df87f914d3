/*
 * Parses a time-window text, HH:MM-HH:MM with an optional leading "!" and an optional comma and
 * weekday, into start and end minutes of the day and a weekday. Matches then tests a local time
 * against it. The helpers mimic scanf's field rules on a string_view that each one consumes, so
 * Parse reads the fields left to right and fails at the first one missing.
 */
#include "engine/events/event_time_condition.h"

#include <array>
#include <cctype>
#include <optional>

namespace ZORAD {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// scanf's "%02d": blanks skipped, then at most two characters of an
// optional sign and digits, at least one digit. Advances |text|.
std::optional<int> ScanTwoDigits(std::string_view& text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  const size_t start = at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int value = 0;
  size_t digits = 0;
  // The two-character cap counts the sign too, so "-5" reads as -5, but "-12" reads as -1 and
  // leaves the "2".
  while (at < text.size() && at - start < 2 && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
    value = value * 10 + (text[at] - '0');
    ++digits;
    ++at;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(at);
  return negative ? -value : value;
}

bool Expect(std::string_view& text, char literal) {
  if (text.empty() || text.front() != literal) return false;
  text.remove_prefix(1);
  return true;
}

// scanf's "%s": blanks skipped, then the run up to the next blank.
std::string_view ScanWord(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  size_t end = at;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  return text.substr(at, end - at);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A word matching no digit, short name or long name gives kAnyDay, which sets no weekday limit.
unsigned DayOfWord(std::string_view word) {
  struct DayNames {
    std::string_view digit, shortName, longName;
  };
  static constexpr std::array<DayNames, 7> kDays = {{
      {"0", "sun", "sunday"},
      {"1", "mon", "monday"},
      {"2", "tues", "tuesday"},
      {"3", "wed", "wednesday"},
      {"4", "thurs", "thursday"},
      {"5", "fri", "friday"},
      {"6", "sat", "saturday"},
  }};
  for (unsigned day = 0; day < kDays.size(); ++day) {
    const DayNames& names = kDays[day];
    if (EqualsIgnoringCase(word, names.digit) || EqualsIgnoringCase(word, names.shortName) ||
        EqualsIgnoringCase(word, names.longName))
      return day;
  }
  return CEventTimeCondition::kAnyDay;
}

}  // namespace

bool CEventTimeCondition::Parse(std::string_view text) {
  *this = CEventTimeCondition();
  // A text shorter than two characters returns success with the condition left at its reset
  // defaults.
  if (text.size() < 2) return true;
  if (text.starts_with('!')) {
    negate_ = true;
    text.remove_prefix(1);
  }
  const std::optional<int> startHour = ScanTwoDigits(text);
  // Each field is read only if the one before it was read, so for example "9:30-17" fails for lack
  // of the last colon and sets valid_ to false.
  const std::optional<int> startMinute = startHour && Expect(text, ':') ? ScanTwoDigits(text) : std::nullopt;
  const std::optional<int> endHour = startMinute && Expect(text, '-') ? ScanTwoDigits(text) : std::nullopt;
  const std::optional<int> endMinute = endHour && Expect(text, ':') ? ScanTwoDigits(text) : std::nullopt;
  if (!endMinute) {
    valid_ = false;
    return false;
  }
  startMinute_ = *startHour * 60 + *startMinute;
  endMinute_ = *endHour * 60 + *endMinute;
  // Text after the times that does not begin with a comma is ignored. The weekday word ends at the
  // first blank.
  if (Expect(text, ',')) weekday_ = DayOfWord(ScanWord(text));
  return true;
}

bool CEventTimeCondition::Matches(const DateTime& now) const {
  if (!valid_) return false;
  // Minutes are counted from midnight and both ends are inclusive: 11:00-13:00 spans 660 to 780,
  // so 13:00 holds and 13:01, which is 781, does not. A window whose start is after its end never
  // holds before "!" is applied.
  const int minute = now.hour * 60 + now.minute;
  const bool holds =
      (weekday_ == kAnyDay || weekday_ == now.dayOfWeek) && startMinute_ <= minute && minute <= endMinute_;
  return holds != negate_;
}

}  // namespace ZORAD
