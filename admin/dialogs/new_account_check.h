#pragma once

// The checks of the new user dialog, the new user wizard and the new group
// dialog, apart from their widgets. Each answers 0 when the input passes,
// else the language string of its refusal (the home's check: the text of
// its refusal). Names are trimmed by the caller.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/dialogs/auth_choice.h"
#include "admin/dialogs/new_account_info.h"

class QWidget;

namespace ZORASRV {

// True when |names| holds |name|, the ASCII letters compared without regard
// to case.
bool NameTaken(const std::vector<std::string>& names, std::string_view name);
// |names| sorted without regard to the case of the ASCII letters.
std::vector<std::string> SortedNames(std::vector<std::string> names);

// Refuses an empty name (kLangEnterNameUser), one holding a control
// character (AccountNameRefusal, text_util.h) and a taken one
// (kLangUserWithThisNameExists).
size_t CheckNewUserName(std::string_view name, const std::vector<std::string>& userNames);
// A domain account needs a domain (kLangEnterNameDomain_211); a password of
// this server may not begin or end with a blank
// (kLangPasswordCannotBeginEndWith): the engine drops the blanks that start
// a PASS argument, so such a password could never be matched.
size_t CheckNewAccountAuth(TAuthKind kind, std::string_view domain, std::string_view password = {});
size_t CheckPasswordBlanks(std::string_view password);  // kLangPasswordCannotBeginEndWith
// Only without a user to copy from: empty (kLangEnterHomeDirectoryUser),
// refused characters (InvalidPathErrorText), or what the user sheet's row
// refuses (HomeFolderRefusal, path_rows.h). The text of the refusal, or
// nullopt.
std::optional<std::string> CheckNewUserHome(std::string_view copyFrom, std::string homeDir);
// Refuses an empty name (kLangEnterNameGroup), one holding a control
// character and a taken one (kLangGroupWithThisNameExists).
size_t CheckNewGroupName(std::string_view name, const std::vector<std::string>& groupNames);

// What the dialogs hand on. With a user to copy from, the home folder and
// its rights stay empty (the copy brings its own); otherwise the rights are
// |homeLetters| + ",$(HOME)".
TNewUserInfo NewUserInfoOf(const std::string& name, TAuthKind kind, const std::string& password,
                           const std::string& domain, const std::string& copyFrom,
                           const std::string& homeDir, const std::string& homeLetters);

// Shows the refusal |code| (or |text|) of a check over |owner|.
void ShowRefusal(QWidget* owner, size_t code);
void ShowRefusal(QWidget* owner, const std::string& text);

// The questions asked before an account is saved, over |owner|; each
// answers true when the administrator goes on. An empty password lets the
// account in with any password (kLangPasswordEmptyServerWillLet); a home
// folder that does not exist (FolderIsMissing, path_util.h) lets it in
// nowhere (kLangDirectoryDoesNotExistUser). ConfirmHomeFolder asks nothing
// for a folder that exists. (The sheets ask of refused links as they are
// saved, every path at once: configured_paths.h.) The empty password's
// question has Cancel as its default: Enter keeps the account closed.
bool ConfirmEmptyPassword(QWidget* owner);
bool ConfirmHomeFolder(QWidget* owner, const std::string& home);
// ConfirmHomeFolder, and for a new account whose home a symbolic link on
// the way refuses (configured_paths.h) the question naming it.
bool ConfirmNewHome(QWidget* owner, const std::string& home);

}  // namespace ZORASRV
