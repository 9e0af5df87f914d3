#include "platform/ipc/wire_text.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/xml/xml_escape.h"

namespace platform::ipc {

using nlohmann::json;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether none of the eight bytes of |word| needs a look of its own: no
// control character, quote, backslash or byte of a longer UTF-8 character.
bool IsPlainJsonWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  // Some byte is zero: exact, whatever the others hold.
  const auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  if (((word | (word - kOnes * 0x20)) & kHigh) != 0) return false;
  return !hasZeroByte(word ^ (kOnes * '"')) && !hasZeroByte(word ^ (kOnes * '\\'));
}

// The escape of the ASCII |byte|, as the library writes it.
void AppendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
  }
}

// A byte that is no part of a UTF-8 character, as its lone surrogate.
void AppendByteEscape(std::string& out, unsigned char byte) {
  out += "\\udc";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

void AppendWireText(std::string& out, std::string_view text) {
  size_t plain = 0;  // where the run of bytes taken as they are began
  for (size_t at = 0; at < text.size();) {
    uint64_t word;
    if (at + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + at, sizeof word);
      if (IsPlainJsonWord(word)) {
        at += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const size_t length = platform::xml::Utf8CharacterLength(text, at);
      if (length != 0) {
        at += length;
        continue;
      }
    } else if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    out.append(text.substr(plain, at - plain));
    if (byte >= 0x80) {
      AppendByteEscape(out, byte);
    } else {
      AppendEscape(out, byte);
    }
    plain = ++at;
  }
  out.append(text.substr(plain));
}

void AppendWireJson(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!std::exchange(first, false)) out += ',';
        out += '"';
        AppendWireText(out, name);
        out += "\":";
        AppendWireJson(out, member);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& element : value) {
        if (!std::exchange(first, false)) out += ',';
        AppendWireJson(out, element);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      out += '"';
      AppendWireText(out, value.get_ref<const std::string&>());
      out += '"';
      return;
    default:
      out += value.dump();
  }
}

}  // namespace platform::ipc
