#include "platform/xml/xml_escape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::xml {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsXmlCharacter(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The bytes below 0x80 that XML 1.0 allows (tab, line feed, carriage
// return and from the space on): most of every text, taken a byte at a
// time without decoding.
bool IsAllowedAscii(unsigned char byte) { return byte >= 0x20 ? byte < 0x80 : byte == 0x9 || byte == 0xA || byte == 0xD; }

// Whether the eight bytes of |word| are all printable ASCII (0x20 to
// 0x7F): no high bit set, and none below 0x20 (subtracting 0x20 from each
// byte borrows only where a byte is smaller).
bool IsPrintableAsciiWord(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kSpace = 0x2020202020202020ull;
  return ((word | (word - kSpace)) & kHigh) == 0;
}

// The length of the run of allowed ASCII bytes from |at| on, eight bytes
// at a time where they are printable (a tab or line break is taken on its
// own, and the run goes on).
size_t AllowedAsciiRun(std::string_view text, size_t at) {
  size_t end = at;
  for (;;) {
    for (uint64_t word; end + sizeof word <= text.size(); end += sizeof word) {
      std::memcpy(&word, text.data() + end, sizeof word);
      if (!IsPrintableAsciiWord(word)) break;
    }
    if (end == text.size() || !IsAllowedAscii(static_cast<unsigned char>(text[end]))) return end - at;
    ++end;
  }
}

struct Character {
  size_t length = 0;     // 0: the byte at the place does not begin valid UTF-8
  bool allowed = false;  // a character XML 1.0 allows
};

// The character at |at|: valid UTF-8 is the shortest form of a code point
// up to U+10FFFF that is not a surrogate (U+D800 to U+DFFF).
Character CharacterAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, IsXmlCharacter(lead)};
  struct Form {
    unsigned char mask;  // the lead byte's marker bits
    unsigned char marker;
    size_t length;
    uint32_t lowest;  // below it the form is not the shortest
  };
  static constexpr Form kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  for (const Form& form : kForms) {
    if ((lead & form.mask) != form.marker) continue;
    if (text.size() - at < form.length) return {};
    uint32_t code = lead & static_cast<unsigned char>(~form.mask);
    for (size_t i = 1; i < form.length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (!IsContinuation(byte)) return {};
      code = code << 6 | (byte & 0x3F);
    }
    if (code < form.lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {form.length, IsXmlCharacter(code)};
  }
  return {};
}

std::string Escape(std::string_view text, bool attribute) {
  const std::string held = ToXmlCharacters(text);
  std::string out;
  out.reserve(held.size());
  for (char c : held) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeText(std::string_view text) { return Escape(text, false); }

std::string EscapeAttribute(std::string_view text) { return Escape(text, true); }

std::string ToXmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (const size_t run = AllowedAsciiRun(text, at)) {
      out.append(text.substr(at, run));
      at += run;
      continue;
    }
    const Character character = CharacterAt(text, at);
    if (character.allowed) {
      out.append(text.substr(at, character.length));
      at += character.length;
    } else {
      out += kReplacementCharacter;
      at += character.length != 0 ? character.length : 1;
    }
  }
  return out;
}

namespace {

// Where the markup part that begins at |at| with "<" ends when it holds
// text that is no markup (a comment, a CDATA section, a processing
// instruction): the offset after it (npos when it never ends); |at| + 1
// for any other tag.
size_t SkipUnparsedPart(std::string_view text, size_t at) {
  static constexpr struct {
    std::string_view open;
    std::string_view close;
  } kParts[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  const std::string_view rest = text.substr(at);
  for (const auto& part : kParts) {
    if (rest.substr(0, part.open.size()) != part.open) continue;
    const size_t close = text.find(part.close, at + part.open.size());
    return close == std::string_view::npos ? close : close + part.close.size();
  }
  return at + 1;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the reference at |at| ("&#...;") stands for a character XML 1.0
// does not allow; false for anything that is no numeric reference.
bool IsForbiddenReference(std::string_view text, size_t at) {
  size_t p = at + 2;
  const bool hex = p < text.size() && text[p] == 'x';
  if (hex) ++p;
  const size_t first = p;
  uint32_t code = 0;
  for (int digit; p < text.size() && (digit = DigitValue(text[p], hex)) >= 0; ++p)
    code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
  return p > first && p < text.size() && text[p] == ';' && !IsXmlCharacter(code);
}

}  // namespace

size_t FindForbiddenReference(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_of("<&", at);
    if (at == std::string_view::npos) return at;
    if (text[at] == '<') {
      at = SkipUnparsedPart(text, at);
      continue;
    }
    if (text.substr(at, 2) == "&#" && IsForbiddenReference(text, at)) return at;
    ++at;
  }
  return std::string_view::npos;
}

size_t Utf8CharacterLength(std::string_view text, size_t at) { return CharacterAt(text, at).length; }

size_t FindForbiddenXmlCharacter(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (const size_t run = AllowedAsciiRun(text, at)) {
      at += run;
      continue;
    }
    const Character character = CharacterAt(text, at);
    if (!character.allowed) return at;
    at += character.length;
  }
  return std::string_view::npos;
}

}  // namespace platform::xml
