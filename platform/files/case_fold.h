#pragma once

// Comparing names without regard to letter case, the one way the system does
// it everywhere (name patterns, letter-case resolution of paths, FTP-side
// names of virtual directories and links): the Unicode simple lower-case
// mapping applied to each code point of UTF-8 text. Bytes that do not form
// valid UTF-8 stand for themselves and compare exactly.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The code points of |text| with the simple lower-case mapping applied.
// Bytes that are not valid UTF-8 map one by one to values above the Unicode
// range, so they never fold and never equal a real character.
std::u32string FoldedCodePoints(std::string_view text);

// Whether |a| and |b| are equal without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// When |text| begins with |prefix| without regard to case: the length in
// bytes of that beginning of |text| (which may differ from the length of
// |prefix| when a letter's two cases are encoded in different lengths).
// nullopt otherwise.
std::optional<size_t> CaselessPrefixLength(std::string_view text, std::string_view prefix);

// Orders |a| and |b| by their folded code points: negative when |a| comes
// first, 0 when they are equal without regard to case, positive otherwise.
int CompareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform::files
