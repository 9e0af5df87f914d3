/*
 * Implements atoi-style and scanf("%u")-style parsing on one shared scan. ScanDigits reads white
 * space, a sign and digits into a Digits record, and each public function turns that record into
 * its own result. The magnitude is capped just past 32 bits, so a digit run of any length cannot
 * overflow.
 */
#include "engine/config/c_number.h"

#include <cctype>
#include <limits>

namespace ZORAD {
namespace {

struct Digits {
  bool negative = false;
  bool found = false;
  bool overflow = false;  // magnitude beyond 32 bits
  uint64_t magnitude = 0;
  size_t end = 0;
};

Digits ScanDigits(std::string_view text) {
  Digits d;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    d.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    d.found = true;
    d.magnitude = d.magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    // Example: "4294967296" passes 0xFFFFFFFF on its last digit and is held at 2^32. A further
    // digit then gives at most 2^32*10+9, well inside 64 bits.
    if (d.magnitude > 0xFFFFFFFFull) {
      d.overflow = true;
      d.magnitude = 0xFFFFFFFFull + 1;  // keeps the loop free of wrap-around
    }
  }
  d.end = i;
  return d;
}

}  // namespace

int32_t ParseCInt(std::string_view text) {
  const Digits d = ScanDigits(text);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  const int64_t value = d.negative ? -static_cast<int64_t>(d.magnitude) : static_cast<int64_t>(d.magnitude);
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

bool ScanCUnsigned(std::string_view text, uint32_t& value, size_t& used) {
  const Digits d = ScanDigits(text);
  // A sign with no digit after it, such as "-x", is not a number, so nothing is stored.
  if (!d.found) return false;
  if (d.overflow) {
    value = 0xFFFFFFFFu;
  } else {
    const auto magnitude = static_cast<uint32_t>(d.magnitude);
    value = d.negative ? 0u - magnitude : magnitude;
  }
  used = d.end;
  return true;
}

}  // namespace ZORAD
