#pragma once

// Number conversions with the C library's rules (strtoul, atoi, scanf "%u"),
// for the configuration texts whose meaning was fixed by them. Unlike the
// library functions they never have undefined behaviour on overflow, and
// they ignore the locale. Both programs read their documents through these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::text {

// One conversion at |pos|: leading white space skipped, an optional sign,
// then at least one digit up to the first non-digit.
struct CNumber {
  bool negative = false;
  bool overflow = false;   // the magnitude does not fit 32 bits
  uint64_t magnitude = 0;  // meaningful when !overflow
  size_t end = 0;          // index after the last digit
};

// nullopt when no digit follows the blanks and the sign.
std::optional<CNumber> ScanCNumber(std::string_view text, size_t pos = 0);

// strtoul's 32-bit result: a leading minus negates modulo 2^32; a magnitude
// beyond 32 bits gives 4294967295.
uint32_t AsCUnsigned(const CNumber& number);
// atoi's result, saturated at INT32_MIN / INT32_MAX.
int32_t AsCInt(const CNumber& number);

// The number at the start of |text| as above; 0 when there is none.
uint32_t ParseCUnsigned(std::string_view text);
int32_t ParseCInt(std::string_view text);

// scanf's "%u" at the start of |text|. Returns false (and leaves |value|
// alone) when no digit is found; otherwise stores the value and the count
// of characters used in |used|.
bool ScanCUnsigned(std::string_view text, uint32_t& value, size_t& used);

}  // namespace platform::text
