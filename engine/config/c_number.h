#pragma once

// Number conversions with the C library's rules, for the configuration texts
// whose meaning was fixed by them (address patterns, traffic limits). Unlike
// the library functions they never have undefined behaviour on overflow.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZORAD {

// atoi's rules: leading white space skipped, an optional sign, then digits up
// to the first non-digit; no digits give 0. Values beyond the int range
// saturate at INT32_MIN / INT32_MAX.
int32_t ParseCInt(std::string_view text);

// scanf's "%u" at the start of |text|: leading white space skipped, an
// optional sign, then digits up to the first non-digit. A leading minus
// negates modulo 2^32; a magnitude beyond 32 bits gives 4294967295. Returns
// false (and leaves |value| alone) when no digit is found; otherwise stores
// the value and the count of characters used in |used|.
bool ScanCUnsigned(std::string_view text, uint32_t& value, size_t& used);

}  // namespace ZORAD
