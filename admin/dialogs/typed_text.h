#pragma once

// What the account dialogs do with typed texts: a field trimmed and the
// trimmed text written back (as the user then sees it), and names compared
// as the engine's accounts are looked up by the dialogs: the ASCII letters
// without regard to case.

#include <string>
#include <string_view>

class QLineEdit;

namespace ZORASRV {

std::string TakeTrimmed(QLineEdit* edit);

char AsciiLower(char c);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace ZORASRV
