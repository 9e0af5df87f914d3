#pragma once

// Why a login was refused, where only the logs may hear it: the client gets
// the reply of every refused login (kTextLoginIncorrect), after the same
// delay, whatever the reason, unless the server itself failed.
//
// What the guesser brake counts (CountsAsGuess) is what a guesser meets:
// a wrong password, or a name that cannot log in at all (unknown, disabled,
// or an account closed to the client: its IP rules refuse the address, it
// has expired, or it has no home folder to work in), whatever password
// came with it: those are decided before any password is checked, so that
// whether the brake counts tells no password. A refusal
// for the connection's TLS state checks no password and counts nothing; a
// failure of the server (an authenticator that gave no verdict) is answered
// as a server short of resources (IsServerFailure) and counts nothing.

#include <string_view>

namespace ZORAD {

enum class LoginRefusal {
  kNone,                 // not refused
  kWrongPassword,        // the library, the program, PAM or the stored password said no
  kUnknownName,          // no account of that name, or it is disabled
  kTlsRequired,          // an explicit-SSL server, and the account logs in only after AUTH SSL
  kTlsRefused,           // an explicit-SSL server, and the account logs in only without TLS
  kAddressRefused,       // the account's IP rules refuse the client's address
  kExpired,              // the account has expired
  kNoHome,               // the account's home folder is missing or refused
  kAuthenticatorFailed,  // the operator's library or program gave no verdict
};

// Why, for the logs: "it logs in only after AUTH SSL (TLS)"; empty for
// kNone, kWrongPassword and kUnknownName (a refused PASS says those).
std::string_view LoginRefusalReason(LoginRefusal refusal);

bool CountsAsGuess(LoginRefusal refusal);
bool IsServerFailure(LoginRefusal refusal);

}  // namespace ZORAD
