#include "admin/base/text_util.h"

#include "admin/base/lang_table.h"

namespace ZORASRV {
namespace {

constexpr std::string_view kInvalidPathChars = "*?\"<>|";
constexpr std::string_view kInvalidNameChars = "/*?\"<>|";

}  // namespace

void SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

namespace Appconf {
std::string XmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass gives exactly what the five replacements in their order give:
  // no entity holds any of the characters replaced after the ampersand.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '\'': escaped += "&apos;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}
}  // namespace Appconf

bool HasInvalidNameChars(std::string_view name) {
  return name.find_first_of(kInvalidNameChars) != std::string_view::npos;
}

bool HasInvalidPathChars(std::string_view path) {
  return path.find_first_of(kInvalidPathChars) != std::string_view::npos;
}

std::string InvalidNameErrorText() { return LangStr[30].text + "\n/ * ? \" < > |"; }

std::string InvalidPathErrorText() { return LangStr[30].text + "\n* ? \" < > |"; }

}  // namespace ZORASRV
