/*
 * Maps each LoginRefusal to its log text and to two yes/no answers the login path needs: whether
 * the guesser brake counts the refusal, and whether it is the server's own failure. Each switch
 * names every enumerator with no default. Enumerators not handled fall out to the value after the
 * switch: an empty view, or false.
 */
#include "engine/login/login_refusal.h"

namespace ZORAD {

std::string_view LoginRefusalReason(LoginRefusal refusal) {
  switch (refusal) {
    case LoginRefusal::kTlsRequired:
      return "it logs in only after AUTH SSL (TLS)";
    case LoginRefusal::kTlsRefused:
      return "it logs in only without TLS";
    case LoginRefusal::kAddressRefused:
      return "its IP rules refuse the client's address, the password was not checked";
    case LoginRefusal::kExpired:
      return "it has expired, the password was not checked";
    case LoginRefusal::kNoHome:
      return "its home folder does not exist or is refused, the password was not checked";
    case LoginRefusal::kAuthenticatorFailed:
      return "the authentication library or program gave no verdict, the password was not judged";
    case LoginRefusal::kNone:
    case LoginRefusal::kWrongPassword:
    case LoginRefusal::kUnknownName:
      break;
  }
  // kNone, kWrongPassword and kUnknownName end here with an empty view.
  return {};
}

bool CountsAsGuess(LoginRefusal refusal) {
  switch (refusal) {
    case LoginRefusal::kWrongPassword:
    case LoginRefusal::kUnknownName:
    case LoginRefusal::kAddressRefused:
    case LoginRefusal::kExpired:
    case LoginRefusal::kNoHome:
      return true;
    case LoginRefusal::kNone:
    // TLS refusals count nothing because no password was checked. kAuthenticatorFailed counts
    // nothing because it is the only case IsServerFailure reports as true.
    case LoginRefusal::kTlsRequired:
    case LoginRefusal::kTlsRefused:
    case LoginRefusal::kAuthenticatorFailed:
      break;
  }
  return false;
}

bool IsServerFailure(LoginRefusal refusal) { return refusal == LoginRefusal::kAuthenticatorFailed; }

}  // namespace ZORAD
