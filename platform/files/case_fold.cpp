#include "platform/files/case_fold.h"

#include <locale.h>
#include <wctype.h>

namespace platform::files {

namespace {

// Undecodable bytes become kRawByteBase + byte.
constexpr char32_t kRawByteBase = 0x110000;

locale_t UnicodeCType() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  if (c >= kRawByteBase) return c;
  locale_t locale = UnicodeCType();
  if (locale == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form encoding.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// NextFolded for a code point of more than one byte, or a byte that is not
// valid UTF-8.
char32_t NextFoldedWide(std::string_view text, size_t& i) {
  char32_t c;
  size_t length = DecodeUtf8(text, i, c);
  if (length == 0) return kRawByteBase + static_cast<unsigned char>(text[i++]);
  i += length;
  return FoldCodePoint(c);
}

// The folded code point at text[i]; advances |i| past it. Plain ASCII, by
// far the most common in names, is folded in place: sorting a listing of
// thousands of names spends most of its time here.
inline char32_t NextFolded(std::string_view text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead >= 0x80) return NextFoldedWide(text, i);
  ++i;
  return (lead >= 'A' && lead <= 'Z') ? lead + ('a' - 'A') : lead;
}

}  // namespace

std::u32string FoldedCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(NextFolded(text, i));
  return out;
}

std::optional<size_t> CaselessPrefixLength(std::string_view text, std::string_view prefix) {
  size_t t = 0;
  size_t p = 0;
  while (p < prefix.size()) {
    if (t >= text.size()) return std::nullopt;
    if (NextFolded(text, t) != NextFolded(prefix, p)) return std::nullopt;
  }
  return t;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t k = 0;
  while (i < a.size() && k < b.size()) {
    const char32_t x = NextFolded(a, i);
    const char32_t y = NextFolded(b, k);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  return k < b.size() ? -1 : 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  std::optional<size_t> length = CaselessPrefixLength(a, b);
  return length && *length == a.size();
}

}  // namespace platform::files
