#include "admin/model/display_value.h"

#include <limits>

#include "admin/base/number_text.h"

namespace ZORASRV {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

}  // namespace

TDisplayValue::TDisplayValue(uint64_t stored, uint64_t unit)
    : TDisplayValue(stored, unit, std::to_string(stored)) {}

TDisplayValue::TDisplayValue(uint64_t stored, uint64_t unit, std::string storedText)
    : stored_(stored),
      unit_(unit == 0 ? 1 : unit),
      storedText_(std::move(storedText)),
      shown_(std::to_string(stored_ / unit_)) {}

TDisplayValue TDisplayValue::FromText(std::string_view storedText, uint64_t unit) {
  return TDisplayValue(ParseUInt64(storedText), unit, std::string(storedText));
}

uint64_t TDisplayValue::Stored(std::string_view fieldText) const {
  uint64_t shown = ParseUInt64(fieldText);
  if (shown == stored_ / unit_) return stored_;
  return shown > kMax / unit_ ? kMax : shown * unit_;
}

std::string TDisplayValue::StoredText(std::string_view fieldText) const {
  if (ParseUInt64(fieldText) == stored_ / unit_) return storedText_;
  return std::to_string(Stored(fieldText));
}

}  // namespace ZORASRV
