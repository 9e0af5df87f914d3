#include "platform/text/visible_text.h"

#include <algorithm>
#include <iterator>

namespace platform::text {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// The hidden characters above U+007F, in ascending order: the C1 controls,
// the line and paragraph separators, and general category Cf of Unicode 15.
constexpr CodeRange kHiddenRanges[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

constexpr char kHex[] = "0123456789ABCDEF";

// The code point of the UTF-8 sequence at the start of |text| and its
// length in bytes; length 0 when the bytes there are no well-formed
// sequence.
struct Decoded {
  char32_t code = 0;
  size_t length = 0;
};

Decoded DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

void AppendEscape(std::string& out, char32_t code) {
  int digits = 2;
  if (code < 0x80) {
    out.append("\\x");
  } else if (code <= 0xFFFF) {
    out.append("\\u");
    digits = 4;
  } else {
    out.append("\\U");
    digits = 8;
  }
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

bool IsHiddenCharacter(char32_t code) {
  if (code < 0x80) return IsControlByte(static_cast<unsigned char>(code));
  const auto after = std::upper_bound(std::begin(kHiddenRanges), std::end(kHiddenRanges), code,
                                      [](char32_t value, const CodeRange& range) { return value < range.first; });
  return after != std::begin(kHiddenRanges) && code <= std::prev(after)->last;
}

void AppendVisibleText(std::string& out, std::string_view text, bool keepLineBreaks) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!IsControlByte(byte)) {
        out.push_back(static_cast<char>(byte));
      } else if (keepLineBreaks && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out.append("\r\n");
        ++i;
      } else {
        AppendEscape(out, byte);
      }
      ++i;
      continue;
    }
    const Decoded decoded = DecodeUtf8(text.substr(i));
    if (decoded.length == 0) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (IsHiddenCharacter(decoded.code))
      AppendEscape(out, decoded.code);
    else
      out.append(text.substr(i, decoded.length));
    i += decoded.length;
  }
}

std::string VisibleText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  AppendVisibleText(out, text, keepLineBreaks);
  return out;
}

}  // namespace platform::text
