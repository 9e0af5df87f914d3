#include "engine/base/log_text.h"

namespace ZORAD {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

void AppendEscapedLogText(std::string& out, std::string_view text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsControl(byte)) {
      out.push_back(static_cast<char>(byte));
    } else if (keepLineBreaks && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.append("\r\n");
      ++i;
    } else {
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

std::string CutLogLine(std::string text, size_t cap) {
  static constexpr char kEllipsis[] = "...";
  constexpr size_t kEllipsisBytes = sizeof kEllipsis - 1;
  if (text.size() <= cap) return text;
  size_t keep = cap > kEllipsisBytes ? cap - kEllipsisBytes : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  text.append(kEllipsis);
  return text;
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedLogText(out, text, false);
  return out;
}

std::string EscapeLogTextKeepingLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedLogText(out, text, true);
  return out;
}

}  // namespace ZORAD
