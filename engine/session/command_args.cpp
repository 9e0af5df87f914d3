/*
 * Implements the control-connection parsers. It splits a line into command and argument, checks
 * argument bytes, decodes the REST, TYPE, OPTS, PORT and SITE arguments, formats PASV numbers and
 * masks passwords for logs. Each function works on string views with ASCII-only case folding, so
 * results never depend on the locale, and none keeps state between calls.
 */
#include "engine/session/command_args.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace ZORAD {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only a to z change; bytes of 0x80 and above stay as they are, whatever the sign of char.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// One PORT field: 1 to 3 digits, value at most 255.
// Leading zeros are allowed ("0255"): only the value is bounded, checked
// digit by digit so that a long field cannot wrap.
bool ParseByteField(std::string_view field, uint32_t& value) {
  if (field.empty()) return false;
  value = 0;
  for (char c : field) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // "256" fails on its last digit, while "0000255" passes.
    if (value > 255) return false;
  }
  return true;
}

}  // namespace

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

CCommandLine ParseCommandLine(std::string_view line) {
  CCommandLine parsed;
  // Only the first blank splits. With no blank the whole line is the command, so "noop" gives
  // "NOOP" and an empty argument.
  const size_t blank = line.find(' ');
  parsed.command = ToUpperAscii(line.substr(0, blank));
  if (blank == std::string_view::npos) return parsed;
  // Skips the whole run of blanks, so "RETR   a b " gives the argument "a b ". A line ending in
  // blanks leaves the argument empty.
  const size_t argument = line.find_first_not_of(' ', blank);
  if (argument != std::string_view::npos) parsed.argument.assign(line.substr(argument));
  return parsed;
}

bool HasForbiddenArgumentBytes(std::string_view argument) {
  // The explicit length 3 keeps the NUL in the set, because a plain literal would end at it.
  return argument.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

bool ParseRestOffset(std::string_view argument, uint64_t& offset) {
  if (argument.empty()) return false;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : argument) {
    if (!IsDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checks before multiplying, since value * 10 + digit fits only while value <= (max - digit) /
    // 10. So 18446744073709551615 passes, while ...616 fails on its last digit.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // |offset| is written only on success.
  offset = value;
  return true;
}

TransferType ParseTypeArgument(std::string_view argument) {
  const std::string type = ToUpperAscii(argument);
  if (type == "A") return TransferType::kAscii;
  // Compared after upper-casing, so "l 8" is accepted too, but only with exactly one blank.
  if (type == "I" || type == "L 8") return TransferType::kImage;
  return TransferType::kUnsupported;
}

bool IsUtf8OnOption(std::string_view argument) {
  std::string_view words[3];
  size_t count = 0;
  size_t pos = argument.find_first_not_of(' ');
  // Collects at most three words. A third word makes count 3, so "UTF8 ON X" is false.
  while (pos != std::string_view::npos && count < 3) {
    const size_t end = std::min(argument.find(' ', pos), argument.size());
    words[count++] = argument.substr(pos, end - pos);
    pos = argument.find_first_not_of(' ', end);
  }
  return count == 2 && EqualsNoCase(words[0], "UTF8") && EqualsNoCase(words[1], "ON");
}

bool ParsePortArgument(std::string_view argument, uint32_t& address, uint16_t& port) {
  uint32_t fields[6];
  for (int i = 0; i < 6; ++i) {
    const size_t comma = argument.find(',');
    const bool last = i == 5;
    // Fields 0 to 4 must be followed by a comma and field 5 must not, so both a seventh field and
    // a missing one fail.
    if (last != (comma == std::string_view::npos)) return false;
    if (!ParseByteField(argument.substr(0, comma), fields[i])) return false;
    if (!last) argument.remove_prefix(comma + 1);
  }
  // "192,168,1,2,4,1" gives address 0xC0A80102 and port 4 * 256 + 1 = 1025.
  address = fields[0] << 24 | fields[1] << 16 | fields[2] << 8 | fields[3];
  port = static_cast<uint16_t>(fields[4] << 8 | fields[5]);
  return true;
}

std::string FormatPasvAddress(uint32_t address, uint16_t port) {
  char text[32];
  // The longest text, six three-digit numbers and five commas, is 23 bytes plus the NUL, which
  // fits in 32.
  std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF, static_cast<unsigned>(port >> 8),
                static_cast<unsigned>(port & 0xFF));
  return text;
}

SiteCommand ParseSiteArgument(std::string_view argument, std::string& newPassword) {
  if (EqualsNoCase(argument, "ZONE")) return SiteCommand::kZone;
  if (EqualsNoCase(argument, "ABOUT")) return SiteCommand::kAbout;
  // The first four bytes alone decide, so any argument that begins with PSWD gives kPassword.
  if (argument.size() >= 4 && EqualsNoCase(argument.substr(0, 4), "PSWD")) {
    // Byte 4 is skipped whatever it holds. "PSWD" and "PSWD " both give an empty password.
    newPassword.assign(argument.size() > 5 ? argument.substr(5) : std::string_view());
    return SiteCommand::kPassword;
  }
  return SiteCommand::kUnknown;
}

std::string MaskSecrets(std::string_view line) {
  constexpr std::string_view kMasked = " ******";
  // The blank, every control byte and DEL separate words.
  auto isSeparator = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  auto skipSeparators = [&](size_t at) {
    while (at < line.size() && isSeparator(line[at])) ++at;
    return at;
  };
  auto wordEnd = [&](size_t at) {
    while (at < line.size() && !isSeparator(line[at])) ++at;
    return at;
  };
  const size_t first = skipSeparators(0);
  const size_t firstEnd = wordEnd(first);
  const std::string_view word = line.substr(first, firstEnd - first);
  // Keeps the line up to the end of PASS and drops the rest, so "pass secret" becomes "pass
  // ******".
  if (EqualsNoCase(word, "PASS")) return std::string(line.substr(0, firstEnd)).append(kMasked);
  if (EqualsNoCase(word, "SITE")) {
    // SITE PSWD takes its password from the fifth byte after PSWD on.
    const size_t second = skipSeparators(firstEnd);
    // The match is by prefix of the second word, so "SITE\tPSWD new" becomes "SITE\tPSWD ******".
    // substr at the line's end yields a short view, so a short line just fails the match.
    if (EqualsNoCase(line.substr(second, 4), "PSWD")) return std::string(line.substr(0, second + 4)).append(kMasked);
  }
  return std::string(line);
}

}  // namespace ZORAD
