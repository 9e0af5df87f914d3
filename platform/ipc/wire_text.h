#pragma once

// How a text crosses the automation socket byte for byte. A JSON string
// holds characters, but the texts the engine reports hold bytes: a client's
// file name need not be UTF-8 ("inv\xff.txt" and "inv\xfe.txt" are two
// files). So the wire writes a text that is UTF-8 exactly as JSON writes it
// (its characters as they are; quote, backslash and the control characters
// escaped), and each byte that is no part of a UTF-8 character as the
// escape of a lone low surrogate, \udc80 to \udcff for the bytes 0x80 to
// 0xFF. No UTF-8 text holds a lone surrogate, so the two never meet, and
// every reader of the wire (DecodeJsonString, long_json_strings.h) turns
// such an escape back into its byte; a surrogate escape with its other half
// is the character it always was. This is Python's "surrogateescape":
// json.loads, then text.encode("utf-8", "surrogateescape"), gives the
// bytes back, and json.dumps of such a text writes these very escapes.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::ipc {

// Appends |text| as the inside of a JSON string in the form above.
void AppendWireText(std::string& out, std::string_view text);

// Appends |value| as one line of JSON: compact, as the library writes it,
// every string (member names too) in the form above.
void AppendWireJson(std::string& out, const nlohmann::json& value);

}  // namespace platform::ipc
