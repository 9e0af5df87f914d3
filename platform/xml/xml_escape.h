#pragma once

// Escaping of free text written into the documents both programs compose as
// text. Applied once: "&" first, so "&lt;" becomes "&amp;lt;".
//
// What a reader gives back decides the escapes: it turns a raw CR into LF
// anywhere, and raw tabs and line breaks inside an attribute value into
// blanks, so only character references keep those.

#include <string>
#include <string_view>

namespace platform::xml {

// Element text: & < > ' " and CR ("&#13;").
std::string EscapeText(std::string_view text);

// Attribute value: as EscapeText, plus tab ("&#9;") and LF ("&#10;").
std::string EscapeAttribute(std::string_view text);

}  // namespace platform::xml
