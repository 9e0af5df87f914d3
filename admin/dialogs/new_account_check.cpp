/*
 * Holds the new-account checks and confirmations apart from the widgets. The name checks run
 * AccountNameRefusal first and then the case-blind duplicate test; the auth and home checks return
 * a language code or a text; the Confirm functions ask through ShowMessageBox and return whether
 * to go on; ShowRefusal shows either kind of refusal.
 */
#include "admin/dialogs/new_account_check.h"

#include <QString>

#include <algorithm>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "admin/dialogs/typed_text.h"
#include "admin/model/configured_paths.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
bool NameTaken(const std::vector<std::string>& names, std::string_view name) {
  // "Alice" against an existing "alice" counts as taken.
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& existing) { return EqualIgnoringAsciiCase(existing, name); });
}

std::vector<std::string> SortedNames(std::vector<std::string> names) {
  // Letters compared without their case, beyond ASCII too ("Émile" beside
  // "émile"), by their code points: a name's bytes compared as signed chars
  // put every name with a letter beyond ASCII before "alice".
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The stable sort keeps names that compare equal, such as "Bob" and "bob", in their input
    // order.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

size_t CheckNewUserName(std::string_view name, const std::vector<std::string>& userNames) {
  // A non-zero code is a refusal and is returned as it is.
  if (size_t refusal = AccountNameRefusal(name, kLangEnterNameUser)) return refusal;
  if (NameTaken(userNames, name)) return kLangUserWithThisNameExists;
  return 0;
}

size_t CheckNewAccountAuth(TAuthKind kind, std::string_view domain, std::string_view password) {
  // For a password account only the blanks are checked; the domain is ignored.
  if (kind == TAuthKind::kPassword) return CheckPasswordBlanks(password);
  // A domain of blanks alone is refused like an empty one; other kinds pass.
  return kind == TAuthKind::kDomainAccount && TrimBlanks(domain).empty() ? kLangEnterNameDomain_211 : 0;
}

size_t CheckPasswordBlanks(std::string_view password) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // An empty password passes here; ConfirmEmptyPassword asks about it separately.
  if (password.empty()) return 0;
  // Only space and tab count: " pw" and "pw\t" are refused, "p w" passes.
  return blank(password.front()) || blank(password.back()) ? kLangPasswordCannotBeginEndWith : 0;
}

std::optional<std::string> CheckNewUserHome(std::string_view copyFrom, std::string homeDir) {
  // With a user to copy from, the home folder is not checked at all.
  if (!copyFrom.empty()) return std::nullopt;
  if (TrimBlanks(homeDir).empty()) return LangUtf8(kLangEnterHomeDirectoryUser);
  // Order matters: emptiness first, then the characters, then HomeFolderRefusal.
  if (std::optional<std::string> refusal = PathFieldRefusal(homeDir)) return refusal;
  return HomeFolderRefusal(homeDir);
}

size_t CheckNewGroupName(std::string_view name, const std::vector<std::string>& groupNames) {
  if (size_t refusal = AccountNameRefusal(name, kLangEnterNameGroup)) return refusal;
  if (NameTaken(groupNames, name)) return kLangGroupWithThisNameExists;
  return 0;
}

TNewUserInfo NewUserInfoOf(const std::string& name, TAuthKind kind, const std::string& password,
                           const std::string& domain, const std::string& copyFrom,
                           const std::string& homeDir, const std::string& homeLetters) {
  TNewUserInfo info;
  info.copyFrom = copyFrom;
  info.name = name;
  info.authText = NewAccountAuthText(kind, password, domain);
  // When copying, homeDir and homeAccess stay empty.
  if (copyFrom.empty()) {
    info.homeDir = homeDir;
    // With homeLetters "abc" this gives "abc,$(HOME)".
    info.homeAccess = homeLetters + ",$(HOME)";
  }
  return info;
}

bool ConfirmEmptyPassword(QWidget* owner) {
  return ShowMessageBox(owner, LangUtf8(kLangPassword_339), LangUtf8(kLangPasswordEmptyServerWillLet),
                        TBoxIcon::kWarning, TBoxButtons::kOkCancelDefaultCancel);
}

bool ConfirmHomeFolder(QWidget* owner, const std::string& home) {
  // An existing folder needs no question.
  if (!FolderIsMissing(home)) return true;
  return ShowMessageBox(owner, LangUtf8(kLangHomeDirectory_205),
                        "\"" + platform::text::VisibleText(home) + "\"\n" + LangUtf8(kLangDirectoryDoesNotExistUser), TBoxIcon::kWarning,
                        TBoxButtons::kOkCancel);
}

bool ConfirmNewHome(QWidget* owner, const std::string& home) {
  if (!ConfirmHomeFolder(owner, home)) return false;
  // The link check runs only after the missing-folder question has passed, on the path after
  // FromLongPath.
  const std::optional<TRefusedPath> refused = RefusedPath(FromLongPath(home));
  // Without a refused link the answer is true with no question asked.
  return !refused || ShowMessageBox(owner, LangUtf8(kLangHomeDirectory_205), RefusedPathsQuestion({*refused}),
                                    TBoxIcon::kWarning, TBoxButtons::kOkCancel);
}

void ShowRefusal(QWidget* owner, size_t code) {
  // Code 0 means passed and shows nothing, so a check's result can be handed straight on.
  if (code != 0) ShowRefusal(owner, LangUtf8(code));
}

void ShowRefusal(QWidget* owner, const std::string& text) {
  ShowMessageBox(owner, LangUtf8(kLangError), text, TBoxIcon::kError);
}

}  // namespace ZORASRV
