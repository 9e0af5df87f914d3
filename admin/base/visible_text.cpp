/*
 * Escapes Unicode format characters (category Cf) in text for display. VisibleText walks the text
 * and decodes each non-ASCII UTF-8 sequence with DecodeUtf8. It looks the code point up in the
 * sorted range table with IsFormatCharacter, and replaces a hit with its escape from Escape. Bytes
 * that start no well-formed sequence are copied one at a time, so decoding picks up again at the
 * next byte.
 */
#include "admin/base/visible_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ZORASRV {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// General category Cf of Unicode 15, in ascending order.
constexpr std::array<CodeRange, 21> kFormatRanges{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// The code point of the UTF-8 sequence at the start of |text| and its
// length in bytes; length 0 when the bytes there are no well-formed
// sequence.
struct Decoded {
  char32_t code = 0;
  size_t length = 0;
};

Decoded DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Lead bytes 0x80 to 0xC1 and 0xF5 upward fall to the else branch as malformed.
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
  // A sequence cut off by the end of the text is malformed; nothing is read past the end.
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms (such as a three-byte form of a value below 0x800), values past
  // U+10FFFF and surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

std::string Escape(char32_t code) {
  char text[16];
  if (code <= 0xFFFF)
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  else
    std::snprintf(text, sizeof text, "\\U%08x", static_cast<unsigned>(code));
  return text;
}

}  // namespace

bool IsFormatCharacter(char32_t code) {
  // upper_bound finds the first range starting after |code|, so the range before it is the only
  // one that could hold it. For 0x200C, after points at {0x202A,...} and the previous range
  // {0x200B,0x200F} contains it.
  const auto after = std::upper_bound(kFormatRanges.begin(), kFormatRanges.end(), code,
                                      [](char32_t value, const CodeRange& range) { return value < range.first; });
  return after != kFormatRanges.begin() && code <= std::prev(after)->last;
}

std::string VisibleText(std::string_view text) {
  // Plain ASCII, by far the most common text, holds none.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // ASCII bytes skip decoding and are copied by the malformed branch below.
    const Decoded decoded = static_cast<unsigned char>(text[i]) < 0x80 ? Decoded{} : DecodeUtf8(text.substr(i));
    if (decoded.length == 0) {
      shown += text[i++];
      continue;
    }
    if (IsFormatCharacter(decoded.code))
      shown += Escape(decoded.code);
    else
      shown.append(text.substr(i, decoded.length));
    i += decoded.length;
  }
  return shown;
}

}  // namespace ZORASRV
