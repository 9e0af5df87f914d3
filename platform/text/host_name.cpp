/*
 * Checks a host name label by label. One trailing dot is dropped, the rest is bounded at 253
 * characters, each dot-separated piece must be a label, and the last label may not be all digits.
 */
#include "platform/text/host_name.h"

#include <algorithm>

namespace platform::text {
namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 253;

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabel) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return IsAsciiAlnum(c) || c == '-'; });
}

}  // namespace

bool IsHostName(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxName) return false;
  std::string_view last;
  // With start <= size, a dot at the very end yields one more, empty label, which IsLabel refuses.
  // So "a.." loses one dot and then fails on the empty label after "a.".
  for (size_t start = 0; start <= text.size();) {
    const size_t dot = std::min(text.find('.', start), text.size());
    last = text.substr(start, dot - start);
    if (!IsLabel(last)) return false;
    start = dot + 1;
  }
  // Only the last label is tested, so "10.0.0.example" passes while "1.2.3" fails on "3".
  return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace platform::text
