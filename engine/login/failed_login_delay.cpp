/*
 * Reads the delay variable as plain decimal digits that may only lower kFailedLoginDelayMs. An
 * empty value, any other character, or a value above the cap gives the full delay.
 */
#include "engine/login/failed_login_delay.h"

#include <cstdlib>

namespace ZORAD {

uint32_t FailedLoginDelayMs(const char* variable) {
  if (variable == nullptr || *variable == '\0') return kFailedLoginDelayMs;
  uint32_t value = 0;
  for (const char* c = variable; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kFailedLoginDelayMs;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
    // Checking after each digit stops growth before uint32_t could wrap. For example,
    // "99999999999" gives 1000 at its fourth digit.
    if (value > kFailedLoginDelayMs) return kFailedLoginDelayMs;
  }
  return value;
}

uint32_t FailedLoginDelayMs() { return FailedLoginDelayMs(std::getenv(kFailedLoginDelayVariable)); }

}  // namespace ZORAD
