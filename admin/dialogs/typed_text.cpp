/*
 * Trims typed fields and compares names by folding only the ASCII letters A to Z.
 */
#include "admin/dialogs/typed_text.h"

#include <QLineEdit>

#include <algorithm>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

std::string TakeTrimmed(QLineEdit* edit) {
  const std::string text = TrimBlanks(FromQ(edit->text()));
  // Written back, so the field shows exactly the text that is used.
  edit->setText(ToQ(text));
  return text;
}

// Other bytes, including those of UTF-8 letters, are left unchanged, so "Ü" and "ü" differ.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace ZORASRV
