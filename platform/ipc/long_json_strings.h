#pragma once

// The strings of a JSON text that are decoded apart from the JSON
// library's parser:
//  - the long ones: the library spends some 20 ns on each character of a
//    string, and an answer carrying a large site's whole configuration
//    (megabytes in one string) would otherwise hold the administration
//    program's window for a good part of a second;
//  - those that carry bytes which are no part of a UTF-8 character, as
//    lone surrogates \udc80 to \udcff (wire_text.h): the library refuses
//    a lone surrogate.
//
// A string is decoded as the library decodes it, and refused where it
// refuses it (a control character, an escape it does not know, a \u escape
// that is not four hex digits or a surrogate without its other half, a
// byte sequence that is not UTF-8), except that \udc80 to \udcff alone
// give the bytes 0x80 to 0xFF. A refused string leaves the whole text to
// the library, which then says why it refuses it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ipc {

struct LongJsonStrings {
  // The text with each long string written as "".
  std::string rest;
  // Each long string decoded, with its position among all the strings of
  // the text (member names count), in the text's order.
  std::vector<std::pair<size_t, std::string>> strings;
};

// Takes the strings of at least |atLeast| bytes, and those that carry a
// byte, out of |text|; nullopt when there is none, or one of them is
// refused.
std::optional<LongJsonStrings> TakeJsonStringsApart(std::string_view text, size_t atLeast);

// Decodes the characters between a string's quotes; false when the library
// would refuse them, bytes carried as lone surrogates aside.
bool DecodeJsonString(std::string_view body, std::string& out);

}  // namespace platform::ipc
