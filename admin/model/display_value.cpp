/*
 * Keeps a stored number together with the text a dialog shows for it, so reading the field back
 * can return the original when the user left it alone. WithDecimals swaps the whole-unit text for
 * a rounded decimal one and switches Unchanged and ToStored to decimal comparison and parsing.
 */
#include "admin/model/display_value.h"

#include <limits>

#include "admin/base/number_text.h"

namespace ZORASRV {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

}  // namespace

TDisplayValue::TDisplayValue(uint64_t stored, uint64_t unit)
    : TDisplayValue(stored, unit, std::to_string(stored)) {}

// A unit of 0 becomes 1, so no division below divides by zero; shown_ can use unit_ because
// members are initialised in declaration order.
TDisplayValue::TDisplayValue(uint64_t stored, uint64_t unit, std::string storedText)
    : stored_(stored),
      unit_(unit == 0 ? 1 : unit),
      storedText_(std::move(storedText)),
      shown_(std::to_string(stored_ / unit_)) {}

TDisplayValue TDisplayValue::FromText(std::string_view storedText, uint64_t unit) {
  return TDisplayValue(ParseUInt64(storedText), unit, std::string(storedText));
}

TDisplayValue TDisplayValue::WithDecimals(uint64_t stored, uint64_t unit) {
  TDisplayValue value(stored, unit);
  value.decimals_ = true;
  if (stored % value.unit_ == 0) return value;
  using Wide = unsigned __int128;
  for (int places = 2;; ++places) {
    Wide scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    // Rounds to nearest in 128 bits: 1027604 bytes at two places give (102760400 + 524288) /
    // 1048576 = 98.
    Wide scaled = (Wide{stored} * scale + value.unit_ / 2) / value.unit_;
    if (scaled == 0 && places < 6) continue;
    if (scaled == 0) scaled = 1;
    std::string digits;
    // Leading zeros pad the digits to places + 1, so 98 becomes "098" and then "0.98".
    for (Wide rest = scaled; rest > 0 || digits.size() <= static_cast<size_t>(places); rest /= 10)
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    digits.insert(digits.end() - places, '.');
    value.shown_ = NormalizeDecimalText(digits);
    return value;
  }
}

bool TDisplayValue::Unchanged(std::string_view fieldText) const {
  // Whole units compare as numbers, so " 01" matches 1; decimals compare as normalised text.
  if (decimals_) return NormalizeDecimalText(fieldText) == shown_;
  return ParseUInt64(fieldText) == stored_ / unit_;
}

uint64_t TDisplayValue::ToStored(std::string_view fieldText) const {
  if (!decimals_) {
    const uint64_t shown = ParseUInt64(fieldText);
    return shown > kMax / unit_ ? kMax : shown * unit_;
  }
  // "whole.fraction", each part read as digits; the fraction to at most
  // nine places, which is finer than any unit here.
  const std::string text = NormalizeDecimalText(fieldText);
  const size_t mark = text.find('.');
  const uint64_t whole = ParseUInt64(text.substr(0, mark));
  if (whole > kMax / unit_) return kMax;
  uint64_t result = whole * unit_;
  if (mark == std::string::npos) return result;
  const std::string fraction = text.substr(mark + 1, 9);
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  using Wide = unsigned __int128;
  // For "1,25": (25 × 1048576 + 50) / 100 = 262144, which added to 1048576 gives 1310720.
  const Wide part = (Wide{ParseUInt64(fraction)} * unit_ + scale / 2) / scale;
  return part > kMax - result ? kMax : result + static_cast<uint64_t>(part);
}

uint64_t TDisplayValue::Stored(std::string_view fieldText) const {
  return Unchanged(fieldText) ? stored_ : ToStored(fieldText);
}

std::string TDisplayValue::StoredText(std::string_view fieldText) const {
  if (Unchanged(fieldText)) return storedText_;
  return std::to_string(ToStored(fieldText));
}

}  // namespace ZORASRV
