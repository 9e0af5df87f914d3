#pragma once

// What every dialog does with texts: captions from the language table, the
// language file's font, the conversions between the model's UTF-8 strings
// and Qt's, and the trimming the dialogs apply to what users type.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

namespace ZORASRV {

// Language string |index| (lang.xml), as Qt text and as UTF-8.
QString Lang(size_t index);
const std::string& LangUtf8(size_t index);

inline QString ToQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString& text) { return text.toStdString(); }

// A name or text from the engine or a client (an account's name, a path) as
// a caption, title, label or list entry shows it: every control, separator
// and format character escaped (platform/text/visible_text.h), so that a
// right-to-left override cannot turn "rtl\u202Etxt.exe" into "rtlexe.txt".
// Never for a field the user edits: that shows the value itself.
QString ShownQ(std::string_view text);

// |text| without the blanks and control characters (every character up to
// and including ' ') at both ends, as the dialogs tidy typed values.
std::string TrimBlanks(std::string_view text);

// |text| for a row that holds one line: each run of control characters
// (U+0000 to U+001F, U+007F; a pasted CR LF among them) becomes one blank,
// so that no line break reaches a text the engine sends as one line.
std::string SingleLine(std::string_view text);

// Gives |form| the language file's font (LangFontName, LangFontSize); a
// missing name or size keeps the platform's.
void ApplyLangFont(QWidget* form);

}  // namespace ZORASRV
