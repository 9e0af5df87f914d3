#pragma once

// The parsers of command lines and command arguments of the control
// connection. Pure functions; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace ZORAD {

struct CCommandLine {
  std::string command;   // the word before the first blank, upper-cased
  std::string argument;  // after the first run of blanks, trailing blanks kept
};

// Splits a line (without its CR LF) into command and argument.
CCommandLine ParseCommandLine(std::string_view line);

// True when |argument| holds a byte that no argument may carry: NUL, CR or
// LF (they would cut names short or forge log and reply lines).
bool HasForbiddenArgumentBytes(std::string_view argument);

// REST: digits only, at least one, and the value fits 64 bits.
bool ParseRestOffset(std::string_view argument, uint64_t& offset);

// TYPE: the data type a TYPE argument asks for, compared without regard to
// case; kUnsupported for every other type ("A N", "E", "L8", ...).
enum class TransferType { kAscii = 0, kImage = 1, kUnsupported = -1 };
TransferType ParseTypeArgument(std::string_view argument);

// OPTS: true for "UTF8 ON" in any letter case, blanks between and after
// the words allowed.
bool IsUtf8OnOption(std::string_view argument);

// PORT h1,h2,h3,h4,p1,p2: six comma-separated fields of decimal digits only
// (no blanks, no signs; leading zeros allowed), each at most 255. |address| and |port| come out in
// host byte order.
bool ParsePortArgument(std::string_view argument, uint32_t& address, uint16_t& port);

// The six numbers "%u,%u,%u,%u,%u,%u" of a PASV reply; |address| and |port|
// in host byte order.
std::string FormatPasvAddress(uint32_t address, uint16_t port);

// SITE: the sub-command, compared without regard to case.
enum class SiteCommand { kZone, kAbout, kPassword, kUnknown };
// |newPassword| receives the text from the sixth character of a PSWD
// argument on (after "PSWD" and one separator).
SiteCommand ParseSiteArgument(std::string_view argument, std::string& newPassword);

// A command line as logs and events may show it: what follows the word PASS,
// or the word PSWD after SITE, becomes " ******". Words are compared without
// regard to case, and any run of blanks or control bytes separates them, as
// clients may send a tab where a blank belongs: such a line is not run as
// PASS or SITE PSWD, but it carries the password all the same.
std::string MaskSecrets(std::string_view line);

// ASCII upper case; other bytes unchanged.
std::string ToUpperAscii(std::string_view text);

}  // namespace ZORAD
