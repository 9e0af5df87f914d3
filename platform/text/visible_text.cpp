#include "platform/text/visible_text.h"

#include <algorithm>
#include <iterator>

namespace platform::text {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// The hidden characters above U+007F, in ascending order, by the
// properties of Unicode 15:
//  - general category Cc (the C1 controls, NEL among them), Zl and Zp
//    (U+2028, U+2029) and Cf (the bidirectional embeddings, overrides,
//    isolates and marks, the zero-width characters, the byte-order mark,
//    the interlinear annotations ...);
//  - Default_Ignorable_Code_Point: what a font draws as nothing whatever it
//    is (U+034F combining grapheme joiner, the Hangul fillers U+115F,
//    U+1160, U+3164 and U+FFA0, U+17B4 and U+17B5, the variation selectors,
//    the tags and the unassigned U+FFF0 to U+FFF8 and U+E0000 to U+E0FFF);
//  - Co, the private-use characters, which mean only what a font of
//    someone's own makes of them;
//  - Noncharacter_Code_Point: U+FDD0 to U+FDEF and the last two code points
//    of every plane (U+FFFE, U+FFFF ... U+10FFFF), kept for a program's
//    own use and never meant to be interchanged.
constexpr CodeRange kHiddenRanges[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
    {0x3FFFE, 0x3FFFF}, {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF}, {0x6FFFE, 0x6FFFF}, {0x7FFFE, 0x7FFFF},
    {0x8FFFE, 0x8FFFF}, {0x9FFFE, 0x9FFFF}, {0xAFFFE, 0xAFFFF}, {0xBFFFE, 0xBFFFF}, {0xCFFFE, 0xCFFFF},
    {0xDFFFE, 0xE0FFF}, {0xEFFFE, 0x10FFFF},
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

// A byte that is no part of valid UTF-8, as "\xHH".
void AppendByteEscape(std::string& out, unsigned char byte) {
  out.append("\\x");
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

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
      AppendByteEscape(out, byte);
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

bool IsNameOrPathText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (IsControlByte(byte)) return false;
      ++i;
      continue;
    }
    const Decoded decoded = DecodeUtf8(text.substr(i));
    if (decoded.length == 0 || IsHiddenCharacter(decoded.code)) return false;
    i += decoded.length;
  }
  return true;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = byte < 0x80 ? 1 : DecodeUtf8(text.substr(i)).length;
    if (length == 0) {
      AppendByteEscape(out, byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
}

std::string VisibleText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  AppendVisibleText(out, text, keepLineBreaks);
  return out;
}

}  // namespace platform::text
