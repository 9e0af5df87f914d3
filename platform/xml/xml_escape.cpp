#include "platform/xml/xml_escape.h"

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
