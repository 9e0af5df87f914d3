#pragma once

// Texts a client can influence (user names, command arguments, paths,
// replies that quote them) are escaped before they reach a log line, so that
// no client can end a line early and forge the next one, slip terminal
// control sequences into a log an operator reads, or turn the rest of a
// line around with a bidirectional control. The rule is the one the
// administration program shows such texts by (platform/text/visible_text.h):
// every control byte (below 0x20, and 0x7F) becomes "\xHH"; the C1
// controls (NEL among them), the line and paragraph separators and the
// format characters become "\uHHHH"; all other bytes, UTF-8 included, stay.

#include <string>
#include <string_view>

namespace ZORAD {

// Every control and hidden character escaped.
std::string EscapeLogText(std::string_view text);

// The same, except that each CR LF pair stays: the line breaks of a reply of
// several lines, which the server itself composes. A lone CR or LF is
// escaped.
std::string EscapeLogTextKeepingLineBreaks(std::string_view text);

// A line of a client that has not logged in is cut to |kUnauthenticatedLineCap|
// bytes, the last three being "...", so that a stranger cannot fill the disk
// with a few long commands; a logged-in client's lines to
// |kLoggedInLineCap|, which no line the server means to log reaches (the
// longest path a command names is 4095 bytes). A cut never splits a UTF-8
// character.
constexpr size_t kUnauthenticatedLineCap = 512;
constexpr size_t kLoggedInLineCap = 4096;
std::string CutLogLine(std::string text, size_t cap = kUnauthenticatedLineCap);

// Appends the escaped form of |text| to |out| (the writer's reused buffer).
void AppendEscapedLogText(std::string& out, std::string_view text, bool keepLineBreaks);

}  // namespace ZORAD
