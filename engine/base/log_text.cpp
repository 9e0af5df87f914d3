/*
 * Escapes log text by handing it to the platform's visible-text rule, and cuts long lines with a
 * trailing ellipsis at a UTF-8 character boundary.
 */
#include "engine/base/log_text.h"

#include "platform/text/visible_text.h"

namespace ZORAD {

void AppendEscapedLogText(std::string& out, std::string_view text, bool keepLineBreaks) {
  platform::text::AppendVisibleText(out, text, keepLineBreaks);
}

std::string CutLogLine(std::string text, size_t cap) {
  static constexpr char kEllipsis[] = "...";
  constexpr size_t kEllipsisBytes = sizeof kEllipsis - 1;
  if (text.size() <= cap) return text;
  // A cap of three or less keeps only the ellipsis.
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
