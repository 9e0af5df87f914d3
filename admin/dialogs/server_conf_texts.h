#pragma once

// How the server dialog and the server wizard show the server's keywords
// and read them back: the pairs of stored keywords and language strings,
// and the joined rows of lists.

#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// "implicit_ssl" -> kLangImplicitSsl, "explicit_ssl" -> kLangExplicitSslAuth,
// any other type -> kLangPlainFtp; back: those two texts to their keywords,
// anything else "regular".
std::string ServerTypeToText(std::string_view type);
std::string TextToServerType(std::string_view text);

// "daily", "weekly", "monthly", "yearly" -> kLangEveryDay to kLangEveryYear,
// any other keyword (compared exactly) -> kLangNeverOneFile; back: anything
// else than those four texts gives "single".
std::string LogFileTypeToText(std::string_view keyword);
std::string TextToLogFileType(std::string_view text);

// The items joined with |separator| as a row that only shows a list (its
// working copy is what is saved) shows them: escaped as every name and
// path is shown (ShownQ); an empty list gives an empty text.
std::string JoinItems(const std::vector<std::string>& items, std::string_view separator);

}  // namespace ZORASRV
