/*
 * Maps stored authentication texts to the three kinds of account proof, and builds the text each
 * chosen kind stores.
 */
#include "admin/dialogs/auth_choice.h"

#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

TAuthChoice AuthChoiceOf(std::string_view value) {
  // The marker alone, or any value not starting with it, counts as a password with an empty
  // domain.
  if (value.size() <= kNtAuthMarker.size() || !value.starts_with(kNtAuthMarker)) return {};
  if (value == kLocalNtAuth) return {TAuthKind::kLocalAccount, {}};
  return {TAuthKind::kDomainAccount, std::string(value.substr(kNtAuthMarker.size()))};
}

std::string SystemAccountText(bool localComputer, std::string_view domain) {
  if (localComputer) return std::string(kLocalNtAuth);
  return std::string(kNtAuthMarker) + TrimBlanks(domain);
}

std::string NewAccountAuthText(TAuthKind kind, std::string_view password, std::string_view domain) {
  switch (kind) {
    case TAuthKind::kPassword:
      return std::string(kClearMarker) + std::string(password);
    case TAuthKind::kLocalAccount:
      return SystemAccountText(true, {});
    case TAuthKind::kDomainAccount:
      return SystemAccountText(false, domain);
  }
  // Reached only for a value outside the three named kinds, which gives an empty text.
  return {};
}

}  // namespace ZORASRV
