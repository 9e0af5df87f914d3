#include "platform/ipc/long_json_strings.h"

#include "platform/text/json_nesting.h"

namespace platform::ipc {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at |at|; -1 when they are not.
long FourHex(std::string_view body, size_t at) {
  if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return -1;
  long value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(body[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, unsigned long point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The length of the UTF-8 sequence at |at| (the ranges of RFC 3629, as the
// library checks them); 0 when it is none.
size_t Utf8Length(std::string_view body, size_t at) {
  const auto byte = [&](size_t i) { return i < body.size() ? static_cast<unsigned char>(body[i]) : 0u; };
  const auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
  const unsigned lead = byte(at);
  const unsigned second = byte(at + 1);
  if (in(lead, 0xC2, 0xDF)) return in(second, 0x80, 0xBF) ? 2 : 0;
  unsigned low = 0x80, high = 0xBF;
  size_t length = 3;
  if (lead == 0xE0) {
    low = 0xA0;
  } else if (lead == 0xED) {
    high = 0x9F;
  } else if (in(lead, 0xE1, 0xEF)) {
  } else if (lead == 0xF0) {
    low = 0x90, length = 4;
  } else if (lead == 0xF4) {
    high = 0x8F, length = 4;
  } else if (in(lead, 0xF1, 0xF3)) {
    length = 4;
  } else {
    return 0;
  }
  if (!in(second, low, high)) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!in(byte(at + i), 0x80, 0xBF)) return 0;
  return length;
}

// The lone surrogates that stand for the bytes 0x80 to 0xFF.
bool IsByteEscape(long point) { return point >= 0xDC80 && point <= 0xDCFF; }

// Whether |body| holds a byte the wire carries as its lone surrogate: the
// library refuses such a string, so it is always decoded here.
bool HoldsByteEscape(std::string_view body) {
  for (size_t at = body.find('\\'); at != std::string_view::npos; at = body.find('\\', at)) {
    const long first = FourHex(body, at);
    if (first < 0) {
      at += 2;  // another escape, or a backslash the decoding refuses
      continue;
    }
    if (first >= 0xD800 && first <= 0xDBFF) {
      const long second = FourHex(body, at + 6);
      at += second >= 0xDC00 && second <= 0xDFFF ? 12 : 6;
      continue;
    }
    if (IsByteEscape(first)) return true;
    at += 6;
  }
  return false;
}

// Appends the escape at |at| (its backslash) and returns its length; 0 when
// it is none.
size_t AppendEscape(std::string_view body, size_t at, std::string& out) {
  if (at + 1 >= body.size()) return 0;
  switch (body[at + 1]) {
    case '"': out += '"'; return 2;
    case '\\': out += '\\'; return 2;
    case '/': out += '/'; return 2;
    case 'b': out += '\b'; return 2;
    case 'f': out += '\f'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'u': break;
    default: return 0;
  }
  const long first = FourHex(body, at);
  if (first < 0) return 0;
  if (first >= 0xDC00 && first <= 0xDFFF) {
    // A lone low surrogate: a byte the wire carries (wire_text.h), or
    // nothing the library reads.
    if (!IsByteEscape(first)) return 0;
    out += static_cast<char>(first - 0xDC00);
    return 6;
  }
  if (first < 0xD800 || first > 0xDBFF) {
    AppendUtf8(out, static_cast<unsigned long>(first));
    return 6;
  }
  const long second = FourHex(body, at + 6);
  if (second < 0xDC00 || second > 0xDFFF) return 0;
  AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(first) - 0xD800) << 10) +
                      (static_cast<unsigned long>(second) - 0xDC00));
  return 12;
}

}  // namespace

bool DecodeJsonString(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  size_t at = 0;
  while (at < body.size()) {
    // Plain characters go over in runs.
    size_t plain = at;
    while (plain < body.size()) {
      const unsigned char c = static_cast<unsigned char>(body[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(body, at, plain - at);
    at = plain;
    if (at == body.size()) break;
    const unsigned char c = static_cast<unsigned char>(body[at]);
    size_t length = 0;
    if (c == '\\') {
      length = AppendEscape(body, at, out);
    } else if (c >= 0x80) {
      length = Utf8Length(body, at);
      out.append(body, at, length);
    }
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::optional<LongJsonStrings> TakeJsonStringsApart(std::string_view text, size_t atLeast) {
  LongJsonStrings taken;
  size_t ordinal = 0;
  size_t copied = 0;
  for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    const size_t end = platform::text::JsonStringEnd(text, at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(at + 1, end - at - 1);
    if (body.size() >= atLeast || HoldsByteEscape(body)) {
      std::string value;
      if (!DecodeJsonString(body, value)) return std::nullopt;
      taken.rest.append(text, copied, at - copied);
      taken.rest += "\"\"";
      copied = end + 1;
      taken.strings.emplace_back(ordinal, std::move(value));
    }
    ++ordinal;
    at = end + 1;
  }
  if (taken.strings.empty()) return std::nullopt;
  taken.rest.append(text, copied);
  return taken;
}

}  // namespace platform::ipc
