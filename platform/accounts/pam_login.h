#pragma once

// Checks a system account's password through PAM, as a network logon does:
// the account must authenticate (pam_authenticate) and be allowed to log on
// now (pam_acct_mgmt: not expired, not locked, no password change due).
//
// The call blocks for as long as the PAM modules take and is serialised
// process-wide (not every module is safe to run on two threads at once):
// run it on a thread that may block, never on an I/O thread. It is safe to
// call from any number of such threads.
//
// Modules that slow down a failed attempt (pam_unix waits about two seconds)
// are asked not to: with checks serialised, one wrong password would stall
// every other logon behind it. Throttling repeated failures is the caller's
// business.

#include <string>

namespace platform::accounts {

// The PAM service the engine authenticates against unless told otherwise
// (its rules live in /etc/pam.d/zoradsvc).
inline constexpr char kDefaultPamService[] = "zoradsvc";

// True when |user| logs on with |password| under the PAM service |service|.
// An empty user name, an empty password, texts holding a NUL byte and every
// PAM error give false. A service without a file of its own in /etc/pam.d
// falls under PAM's "other" rules, as PAM always does.
bool CheckPamLogin(const std::string& service, const std::string& user, const std::string& password);

}  // namespace platform::accounts
