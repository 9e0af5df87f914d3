#pragma once

// Escaping of free text written into the documents both programs compose as
// text. Applied once: "&" first, so "&lt;" becomes "&amp;lt;".
//
// What a reader gives back decides the escapes: it turns a raw CR into LF
// anywhere, and raw tabs and line breaks inside an attribute value into
// blanks, so only character references keep those.
//
// A document holds UTF-8 text of the characters XML 1.0 allows: tab, LF,
// CR, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF. No
// reference can stand for another character, so escaping writes U+FFFD
// (the replacement character) for every other one (a control character,
// U+FFFE, U+FFFF) and for each byte that is not part of valid UTF-8 (a
// sequence cut short, an over-long form, a surrogate): a standard parser
// then reads whatever text was escaped.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::xml {

// Element text: & < > ' " and CR ("&#13;").
std::string EscapeText(std::string_view text);

// Attribute value: as EscapeText, plus tab ("&#9;") and LF ("&#10;").
std::string EscapeAttribute(std::string_view text);

// |text| as a document holds it: U+FFFD in place of each character XML 1.0
// forbids and of each byte that is not UTF-8, as escaping writes it.
std::string ToXmlCharacters(std::string_view text);

// The offset of the first byte of |text| that does not begin a character
// XML 1.0 allows in valid UTF-8 (npos when there is none).
size_t FindForbiddenXmlCharacter(std::string_view text);
inline bool IsXmlText(std::string_view text) { return FindForbiddenXmlCharacter(text) == std::string_view::npos; }

// The offset of the first numeric character reference of the markup
// |text| that stands for a character XML 1.0 does not allow ("&#0;",
// "&#x1;", "&#xFFFE;"), npos when there is none. A parser decodes "&#0;"
// into the NUL that ends its value, so the value it gives back is cut there
// and no look at it finds what was refused. Comments, CDATA sections and
// processing instructions hold no references.
size_t FindForbiddenReference(std::string_view text);

// The length of the UTF-8 character at |at| (valid UTF-8: the shortest form
// of a code point up to U+10FFFF that is no surrogate, allowed in XML or
// not); 0 when the bytes there are none.
size_t Utf8CharacterLength(std::string_view text, size_t at);

}  // namespace platform::xml
