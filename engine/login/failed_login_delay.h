#pragma once

// How long a refused login takes. Every PASS that does not log in is
// answered no sooner than this after it arrived, whatever refused it (an
// unknown or disabled account, one that may not log in over this
// connection, a wrong password of any stored kind, an external check, a
// login limit): the time of the answer then tells nothing about which
// accounts exist or how their passwords are kept, and guessing is braked.
// The control connection holds the answer with a timer; no thread waits.
//
// Tests shorten it with ZORAD_FAILED_LOGIN_DELAY_MS (0 to 1000); the
// variable never lengthens it.
//
// Safe from any thread.

#include <cstdint>

namespace ZORAD {

inline constexpr uint32_t kFailedLoginDelayMs = 1000;
inline constexpr const char* kFailedLoginDelayVariable = "ZORAD_FAILED_LOGIN_DELAY_MS";

// The delay for this process: kFailedLoginDelayMs, or the shorter one the
// variable names (decimal digits only; anything else is ignored).
uint32_t FailedLoginDelayMs();

// The same rule over a given value of the variable (null: not set).
uint32_t FailedLoginDelayMs(const char* variable);

}  // namespace ZORAD
