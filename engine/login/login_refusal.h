#pragma once

// Why a login with an existing, enabled account was refused, where only the
// logs may hear it: the client gets the reply of every refused login
// (kTextLoginIncorrect), after the same delay, whatever the reason.

#include <string>
#include <string_view>

namespace ZORAD {

enum class LoginRefusal {
  kNone,
  kTlsRequired,  // an explicit-SSL server, and the account logs in only after AUTH SSL
  kTlsRefused,   // an explicit-SSL server, and the account logs in only without TLS
};

// Why, for the logs: "it logs in only after AUTH SSL (TLS)"; empty for
// kNone.
std::string_view LoginRefusalReason(LoginRefusal refusal);

}  // namespace ZORAD
