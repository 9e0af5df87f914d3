#pragma once

// How an account proves who it is, as the password dialog, the new user
// dialog and the new user wizard offer it, and the stored password texts
// each choice gives:
//
//   a password of this server     "{clear}" + the password as typed
//   the system account (PAM) of
//     this computer               "{NTAuth}."
//     a named domain              "{NTAuth}" + the domain, trimmed
//
// The engine turns a "{clear}" text it receives into a digest before it
// stores it, so a password crosses to the engine in clear only on the
// administrators' own socket and never rests in zorad.xml that way.

#include <string>
#include <string_view>

namespace ZORASRV {

inline constexpr std::string_view kClearMarker = "{clear}";
inline constexpr std::string_view kNtAuthMarker = "{NTAuth}";
inline constexpr std::string_view kLocalNtAuth = "{NTAuth}.";

enum class TAuthKind { kPassword, kLocalAccount, kDomainAccount };

// The choice a stored value (or the password dialog's value) stands for:
// "{NTAuth}." the local account; "{NTAuth}" and more a domain account with
// the rest as domain; everything else, "{NTAuth}" alone included, a password
// (whose text is never shown: |domain| stays empty).
struct TAuthChoice {
  TAuthKind kind = TAuthKind::kPassword;
  std::string domain;
};
TAuthChoice AuthChoiceOf(std::string_view value);

// The system-account value for the local computer or |domain| (trimmed).
std::string SystemAccountText(bool localComputer, std::string_view domain);

// The stored text of a new account: "{clear}" + |password| for the password
// choice, else SystemAccountText.
std::string NewAccountAuthText(TAuthKind kind, std::string_view password, std::string_view domain);

// True for the stored text of an empty password ("{clear}" alone): the
// engine then lets the account in with any password, so the dialogs ask
// before they save one.
inline bool AcceptsAnyPassword(std::string_view stored) { return stored == kClearMarker; }

}  // namespace ZORASRV
