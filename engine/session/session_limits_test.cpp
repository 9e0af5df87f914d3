/*
 * Checks the limit verdicts with every tick counted from one connect tick. It covers no timer
 * without limits, the early first look and then the exact look for idle alone, and activity moving
 * the idle end. It also covers the session end as the look time, the nearer of two ends winning,
 * and the 1 ms floor for a session already over at login.
 */
#include "engine/session/session_limits.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

constexpr Tick kConnect = 100000;

TEST(SessionLimitsTest, NoLimitNoTimer) {
  EXPECT_EQ(FirstLimitCheck({}, kConnect, kConnect).state, LimitState::kNone);
  EXPECT_EQ(CheckSessionLimits({}, kConnect, kConnect, kConnect + 999999).state, LimitState::kNone);
}

TEST(SessionLimitsTest, IdleAloneIsLookedAtEarlyThenAtItsEnd) {
  const CSessionLimits limits{60000, 0};
  CLimitVerdict first = FirstLimitCheck(limits, kConnect, kConnect);
  ASSERT_EQ(first.state, LimitState::kCheckAgain);
  // Half of 60000 plus the extra 1000: 30000 + 1000 = 31000.
  EXPECT_EQ(first.delayMs, 31000u);
  // Still idle since login at 31 s: look again at 60 s.
  CLimitVerdict second = CheckSessionLimits(limits, kConnect, kConnect, kConnect + 31000);
  ASSERT_EQ(second.state, LimitState::kCheckAgain);
  // Idle since connect, looked at 31 s: 60000 - 31000 = 29000 left.
  EXPECT_EQ(second.delayMs, 29000u);
  EXPECT_EQ(CheckSessionLimits(limits, kConnect, kConnect, kConnect + 60000).state, LimitState::kIdleReached);
}

TEST(SessionLimitsTest, ActivityPushesTheIdleEnd) {
  const CSessionLimits limits{60000, 0};
  CLimitVerdict verdict = CheckSessionLimits(limits, kConnect, kConnect + 50000, kConnect + 60000);
  ASSERT_EQ(verdict.state, LimitState::kCheckAgain);
  // Active at 50 s and looked at 60 s, so only 10 s of idle have passed and 50 s remain.
  EXPECT_EQ(verdict.delayMs, 50000u);
}

TEST(SessionLimitsTest, SessionAloneIsSeenAtItsEnd) {
  const CSessionLimits limits{0, 60000};
  CLimitVerdict first = FirstLimitCheck(limits, kConnect, kConnect + 2000);
  ASSERT_EQ(first.state, LimitState::kCheckAgain);
  // Login is seen 2 s after connect, so 60000 - 2000 = 58000 of the session remain.
  EXPECT_EQ(first.delayMs, 58000u);
  EXPECT_EQ(CheckSessionLimits(limits, kConnect, kConnect + 59000, kConnect + 60000).state,
            LimitState::kSessionReached);
}

TEST(SessionLimitsTest, WhicheverLimitComesFirstSetsTheNextLook) {
  const CSessionLimits limits{60000, 90000};
  // Active at 40 s, looked at 70 s: idle ends at 100 s, the session at 90 s.
  CLimitVerdict verdict = CheckSessionLimits(limits, kConnect, kConnect + 40000, kConnect + 70000);
  ASSERT_EQ(verdict.state, LimitState::kCheckAgain);
  EXPECT_EQ(verdict.delayMs, 20000u);
  // Both reached: the session is reported.
  EXPECT_EQ(CheckSessionLimits(limits, kConnect, kConnect, kConnect + 95000).state, LimitState::kSessionReached);
}

TEST(SessionLimitsTest, AnOverdueSessionAtLoginIsLookedAtSoon) {
  CLimitVerdict first = FirstLimitCheck({60000, 1000}, kConnect, kConnect + 5000);
  ASSERT_EQ(first.state, LimitState::kCheckAgain);
  // The 1000 ms session has 5000 ms elapsed, so Remaining is 0 and wins over the idle look of
  // 31000; the floor turns it into 1.
  EXPECT_EQ(first.delayMs, 1u);
}

}  // namespace
}  // namespace ZORAD
