/*
 * Scans a decimal number after C whitespace and an optional sign, and keeps its magnitude and
 * where it ended. Magnitudes over 32 bits are flagged as overflow. The callers then convert that
 * result, with AsCUnsigned wrapping a negative and AsCInt clamping to the int32 range.
 */
#include "platform/text/c_number.h"

#include <limits>

namespace platform::text {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// The C locale's isspace, without the locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CNumber> ScanCNumber(std::string_view text, size_t pos) {
  while (pos < text.size() && IsCSpace(text[pos])) ++pos;
  CNumber number;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    // After overflow the remaining digits are still consumed, so end lands after the last digit.
    // Since magnitude is at most kMax32 before each step, times 10 plus 9 never wraps 64 bits.
    if (number.overflow) continue;
    number.magnitude = number.magnitude * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (number.magnitude > kMax32) number.overflow = true;
  }
  number.end = pos;
  return number;
}

uint32_t AsCUnsigned(const CNumber& number) {
  if (number.overflow) return static_cast<uint32_t>(kMax32);
  const auto magnitude = static_cast<uint32_t>(number.magnitude);
  // A negative wraps modulo 2^32: "-1" gives 0 - 1 = 4294967295.
  return number.negative ? 0u - magnitude : magnitude;
}

int32_t AsCInt(const CNumber& number) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  // An overflowing magnitude saturates by sign to INT32_MIN or INT32_MAX.
  if (number.overflow) return number.negative ? static_cast<int32_t>(kMin) : static_cast<int32_t>(kMax);
  const int64_t value =
      number.negative ? -static_cast<int64_t>(number.magnitude) : static_cast<int64_t>(number.magnitude);
  // A magnitude within 32 bits can still exceed int32, as with "-2147483649", which clamps to
  // INT32_MIN.
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

uint32_t ParseCUnsigned(std::string_view text) {
  auto number = ScanCNumber(text);
  // Text with no digits after the whitespace and sign yields 0.
  return number ? AsCUnsigned(*number) : 0;
}

int32_t ParseCInt(std::string_view text) {
  auto number = ScanCNumber(text);
  return number ? AsCInt(*number) : 0;
}

// On failure, value and used are left unchanged. Otherwise used counts everything through the last
// digit, including the leading whitespace and sign.
bool ScanCUnsigned(std::string_view text, uint32_t& value, size_t& used) {
  auto number = ScanCNumber(text);
  if (!number) return false;
  value = AsCUnsigned(*number);
  used = number->end;
  return true;
}

}  // namespace platform::text
