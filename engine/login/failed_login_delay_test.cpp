/*
 * A table test of FailedLoginDelayMs(const char*). In-range digits are taken as given, while
 * unset, empty, signed, suffixed, space-led or above-1000 values all give the full 1000 ms.
 */
#include "engine/login/failed_login_delay.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(FailedLoginDelay, TheVariableMayOnlyShortenIt) {
  const struct {
    const char* variable;
    uint32_t delay;
  } cases[] = {
      {nullptr, 1000},       {"", 1000},   {"0", 0},       {"250", 250},  {"1000", 1000}, {"1001", 1000},
      {"99999999999", 1000}, {"-5", 1000}, {"20ms", 1000}, {" 20", 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailedLoginDelayMs(c.variable), c.delay) << (c.variable != nullptr ? c.variable : "(unset)");
  }
}

}  // namespace
}  // namespace ZORAD
