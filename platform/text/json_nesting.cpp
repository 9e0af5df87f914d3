/*
 * Judges nesting depth by counting brackets outside strings. A string's end is found with a quote
 * search that counts the backslashes before each candidate quote.
 */
#include "platform/text/json_nesting.h"

namespace platform::text {

size_t JsonStringEnd(std::string_view text, size_t from) {
  for (size_t at = text.find('"', from); at != std::string_view::npos; at = text.find('"', at + 1)) {
    size_t backslashes = 0;
    while (at - backslashes > from && text[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return std::string_view::npos;
}

bool JsonNestsWithin(std::string_view text, int limit) {
  int depth = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      at = JsonStringEnd(text, at + 1);
      // An unterminated string runs to the end of the text, so the depth reached so far stands.
      if (at == std::string_view::npos) return true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace platform::text
