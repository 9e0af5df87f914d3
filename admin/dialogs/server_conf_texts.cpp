/*
 * Converts the server type and log rotation keywords to the current language's texts and back, and
 * joins list items for showing. Unknown keywords show as plain FTP or "never, one file", and
 * unknown texts read back as "regular" or "single". A shown text therefore always reads back to a
 * stored keyword.
 */
#include "admin/dialogs/server_conf_texts.h"

#include "admin/base/lang_names.h"

#include <array>
#include <utility>

#include "admin/dialogs/dialog_text.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
namespace {

// One table serves both directions, so a keyword and its text stay paired.
constexpr std::array<std::pair<std::string_view, size_t>, 4> kLogFileTypes = {{
    {"daily", kLangEveryDay},
    {"weekly", kLangEveryWeek},
    {"monthly", kLangEveryMonth},
    {"yearly", kLangEveryYear},
}};

}  // namespace

std::string ServerTypeToText(std::string_view type) {
  if (type == "implicit_ssl") return LangUtf8(kLangImplicitSsl);
  if (type == "explicit_ssl") return LangUtf8(kLangExplicitSslAuth);
  return LangUtf8(kLangPlainFtp);
}

std::string TextToServerType(std::string_view text) {
  // Compared with the text in the current language, so only a text shown in that same language
  // maps back.
  if (text == LangUtf8(kLangImplicitSsl)) return "implicit_ssl";
  if (text == LangUtf8(kLangExplicitSslAuth)) return "explicit_ssl";
  return "regular";
}

std::string LogFileTypeToText(std::string_view keyword) {
  for (const auto& [name, index] : kLogFileTypes) {
    if (keyword == name) return LangUtf8(index);
  }
  return LangUtf8(kLangNeverOneFile);
}

std::string TextToLogFileType(std::string_view text) {
  for (const auto& [name, index] : kLogFileTypes) {
    if (text == LangUtf8(index)) return std::string(name);
  }
  return "single";
}

std::string JoinItems(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  // The whole joined text, separators included, is made visible at once; an empty list gives an
  // empty string before escaping.
  return platform::text::VisibleText(joined);
}

}  // namespace ZORASRV
