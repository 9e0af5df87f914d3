/*
 * Rewrites a reply text so that every line break becomes CR LF and a reply of several lines takes
 * the multi-line form. The text is split into lines. The first line then gets the code and a
 * hyphen, and the last gets the code and a blank. A middle line that could pass for a final line
 * is prefixed with the code and a hyphen. The code is always the text's first three bytes.
 */
#include "engine/protocol/reply_lines.h"

#include <vector>

namespace ZORAD {
namespace {

constexpr size_t kCodeBytes = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A line a client could take for the last line of a reply: three digits,
// then a blank or nothing.
bool LooksFinal(std::string_view line) {
  if (line.size() < kCodeBytes || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
  // "230" and "220 forged" count as final, but "250-x" and "12 apples" do not.
  return line.size() == kCodeBytes || line[kCodeBytes] == ' ';
}

// Lines split at CR LF, lone CR and lone LF; line breaks at the very end
// are dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one break, so its LF is skipped rather than yielding an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

bool StartsWithCode(std::string_view line, std::string_view code, char separator) {
  return line.size() > kCodeBytes && line.substr(0, kCodeBytes) == code && line[kCodeBytes] == separator;
}

}  // namespace

std::string FormatReply(std::string_view reply) {
  if (reply.find_first_of("\r\n") == std::string_view::npos) return std::string(reply);
  const std::vector<std::string_view> lines = SplitLines(reply);
  if (lines.size() == 1) return std::string(lines.front());
  const std::string_view code = reply.substr(0, kCodeBytes);
  std::string out;
  out.reserve(reply.size() + 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const bool first = i == 0;
    const bool last = i + 1 == lines.size();
    if (last) {
      // A last line "500-y" loses its "500-" and, not starting "500 ", gets "500 " in front,
      // giving "500 y".
      if (StartsWithCode(line, code, '-')) line.remove_prefix(kCodeBytes + 1);
      if (!StartsWithCode(line, code, ' ')) out.append(code).push_back(' ');
    } else if (first) {
      out.append(code).push_back('-');
      // "NNN-" is already written, so a leading code with its separator is dropped; a bare code
      // with no separator loses only its three digits.
      if (StartsWithCode(line, code, ' ') || StartsWithCode(line, code, '-')) line.remove_prefix(kCodeBytes + 1);
      else if (line.substr(0, kCodeBytes) == code) line.remove_prefix(kCodeBytes);
    } else if (LooksFinal(line)) {
      out.append(code).push_back('-');
    }
    out.append(line);
    if (!last) out.append("\r\n");
  }
  return out;
}

}  // namespace ZORAD
