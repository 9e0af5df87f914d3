/*
 * Turns language-table entries and engine strings into Qt text, tidies what users type, and gives
 * forms the language font.
 */
#include "admin/dialogs/dialog_text.h"

#include <QFont>
#include <QWidget>

#include "admin/base/lang_table.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {

QString Lang(size_t index) { return ToQ(LangUtf8(index)); }

QString ShownQ(std::string_view text) { return ToQ(platform::text::VisibleText(text)); }

// An index past the table answers a static empty string. The reference stays valid after the
// return, so callers need no bounds check.
const std::string& LangUtf8(size_t index) {
  static const std::string kNone;
  return index < LangStr.size() ? LangStr[index].text : kNone;
}

std::string TrimBlanks(std::string_view text) {
  // The cast to unsigned keeps UTF-8 bytes from counting as blank: as signed char, bytes 0x80 and
  // above are negative and so would be at or below ' '.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string SingleLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  // Tracks whether the previous byte was a control, so a run gives one blank: "a\r\nb" becomes "a
  // b", not "a  b".
  bool inControls = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (!control) {
      line.push_back(c);
    } else if (!inControls) {
      line.push_back(' ');
    }
    inControls = control;
  }
  return line;
}

void ApplyLangFont(QWidget* form) {
  // Starts from the form's current font, so anything the language file leaves unset stays as it
  // is.
  QFont font = form->font();
  if (!LangFontName.empty()) font.setFamily(ToQ(LangFontName));
  if (LangFontSize > 0) font.setPointSize(static_cast<int>(LangFontSize));
  form->setFont(font);
}

}  // namespace ZORASRV
