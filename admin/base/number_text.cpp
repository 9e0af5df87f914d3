/*
 * Parses numbers that users type or that the program's files hold, and converts settings values
 * between units. The converters all start from ParseUInt32, which passes the C-style unsigned read
 * to the platform helper, then scale with 32-bit arithmetic and print decimal. The fraction
 * helpers walk the characters themselves. The comma-list scanners pass each scanned number through
 * a converter into fields the caller owns.
 */
#include "admin/base/number_text.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "platform/text/c_number.h"

namespace ZORASRV {
namespace {

constexpr uint64_t kMaxUInt32 = std::numeric_limits<uint32_t>::max();

using platform::text::AsCInt;
using platform::text::AsCUnsigned;
using platform::text::CNumber;
using platform::text::ScanCNumber;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Expects a lowercase ASCII letter and derives its uppercase twin by offset, so 'k' also matches
// 'K'.
bool Contains(std::string_view text, char lower) {
  char upper = static_cast<char>(lower - 'a' + 'A');
  return text.find(lower) != std::string_view::npos || text.find(upper) != std::string_view::npos;
}

// Reads at most fields.size() numbers. Each number after the first needs a comma exactly at the
// current position, because the comma check skips nothing. The scan stops at the first miss and
// returns how many fields it wrote; the other fields are left untouched.
template <typename T, typename Convert>
size_t ScanList(std::string_view text, std::span<T> fields, Convert convert) {
  size_t pos = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ',') return i;
      ++pos;
    }
    std::optional<CNumber> number = ScanCNumber(text, pos);
    if (!number) return i;
    fields[i] = convert(*number);
    pos = number->end;
  }
  return fields.size();
}

}  // namespace

uint32_t ParseUInt32(std::string_view text) {
  return platform::text::ParseCUnsigned(text);
}

uint64_t ParseUInt64(std::string_view text) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  size_t i = text.find_first_not_of(" \t\r\n\v\f");
  if (i == std::string_view::npos) return 0;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // value * 10 + digit fits only when value <= (kMax - digit) / 10. Testing before multiplying
    // avoids a wrap and saturates at the largest value instead.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

uint32_t ParseSize(std::string_view text) {
  uint32_t number = ParseUInt32(text);
  // The letters are tested in the order k, m, g over the whole text, so the first one found wins:
  // "2mk" gives 2 << 10 = 2048.
  if (Contains(text, 'k')) return number << 10;
  if (Contains(text, 'm')) return number << 20;
  // Only 0 to 3 fit after a 30-bit shift (3 << 30 = 3221225472); 4 or more, including a wrapped
  // negative, saturates.
  if (Contains(text, 'g')) return number > 3 ? static_cast<uint32_t>(kMaxUInt32) : number << 30;
  return number;
}

std::string FormatElapsed(uint32_t milliseconds) {
  uint32_t seconds = milliseconds / 1000;
  char buffer[32];
  // Hours are not reduced modulo 24. The buffer holds the largest case, 4294967295 ms, which
  // prints as "1193:02:47".
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buffer;
}

std::string IpToText(uint32_t address) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                address >> 24);
  return buffer;
}

std::string NormalizeIntText(std::string_view text) { return std::to_string(ParseUInt32(text)); }

std::string SecondsToMinutesText(std::string_view text) { return std::to_string(ParseUInt32(text) / 60); }

std::string BytesToKBText(std::string_view text) { return std::to_string(ParseUInt32(text) >> 10); }

std::string BytesToMBText(uint64_t bytes) { return std::to_string(static_cast<uint32_t>(bytes >> 20)); }

std::string MinutesToSecondsText(std::string_view text) { return std::to_string(ParseUInt32(text) * 60u); }

std::string MillisecondsToSecondsText(std::string_view text) {
  uint32_t ms = ParseUInt32(text);
  std::string seconds = std::to_string(ms / 1000);
  if (ms % 1000 == 0) return seconds;
  // Adding 1000 pads the remainder to three digits before the leading 1 is dropped. For 60500 that
  // gives 1500, then "500", then "5" once the trailing zeros go, so the result is "60.5".
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (fraction.back() == '0') fraction.pop_back();
  return seconds + "." + fraction;
}

std::string SecondsToMillisecondsText(std::string_view text) {
  uint64_t ms = static_cast<uint64_t>(ParseUInt32(text)) * 1000u;
  // The fraction: the digits after the first '.' that follows the number.
  size_t at = text.find_first_not_of(" \t\r\n\v\f+-");
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at < text.size() && text[at] == '.') {
    // The decimals weigh 100, 10 and 1 ms, and the loop stops when scale reaches 0. So "1.2349"
    // adds 200 + 30 + 4 and gives 1234.
    uint64_t scale = 100;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && scale > 0; ++at, scale /= 10)
      ms += static_cast<uint64_t>(text[at] - '0') * scale;
  }
  // The sum is kept in 64 bits so that "99999999" (99999999000 ms) caps at 4294967295 instead of
  // wrapping.
  return std::to_string(std::min<uint64_t>(ms, kMaxUInt32));
}

bool StartsNegative(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\v\f");
  return first != std::string_view::npos && text[first] == '-';
}

bool HasFraction(std::string_view text) {
  size_t at = text.find_first_not_of(" \t\r\n\v\f");
  if (at == std::string_view::npos) return false;
  if (text[at] == '+' || text[at] == '-') ++at;
  const size_t digits = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at >= text.size() || (text[at] != '.' && text[at] != ',')) return false;
  // A mark needs a digit on at least one side: "2." and ".5" count, while a lone "." or ",x" does
  // not.
  return at > digits || (at + 1 < text.size() && IsDigit(text[at + 1]));
}

std::optional<std::string> WholeNumberRefusal(std::string_view text) {
  // The negative check comes first, so "-0.5" gets the negative wording.
  if (StartsNegative(text)) return LangStr[kLangNumberCannotNegative].text;
  if (HasFraction(text)) return LangStr[kLangNumberMustWholeNumberWithout].text;
  return std::nullopt;
}

std::string NormalizeDecimalText(std::string_view text) {
  size_t at = text.find_first_not_of(" \t\r\n\v\f");
  if (at == std::string_view::npos) return "0";
  std::string whole;
  for (; at < text.size() && IsDigit(text[at]); ++at)
    if (!whole.empty() || text[at] != '0') whole.push_back(text[at]);
  std::string fraction;
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) fraction.push_back(text[at]);
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole.push_back('0');
  if (!fraction.empty()) whole.append(1, '.').append(fraction);
  return whole;
}

std::string KBToBytesText(std::string_view text) { return std::to_string(ParseUInt32(text) << 10); }

uint64_t MBTextToBytes(std::string_view text) { return static_cast<uint64_t>(ParseUInt32(text)) << 20; }

size_t ScanUIntList(std::string_view text, std::span<uint32_t> fields) { return ScanList(text, fields, AsCUnsigned); }

size_t ScanIntList(std::string_view text, std::span<int32_t> fields) { return ScanList(text, fields, AsCInt); }

}  // namespace ZORASRV
