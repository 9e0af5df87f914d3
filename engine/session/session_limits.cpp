/*
 * Turns the idle and session limits plus the connect, last-activity and current ticks into a
 * verdict: no timer, which limit was reached, or how long to wait before the next look, taken as
 * the smaller of the limits' remaining times.
 */
#include "engine/session/session_limits.h"

#include <algorithm>

namespace ZORAD {

namespace {

constexpr uint64_t kFirstIdleLookExtraMs = 1000;

// A tick ahead of now, as after the clock is set back, counts as no time passed rather than
// wrapping round.
uint64_t Elapsed(Tick from, Tick now) { return now > from ? now - from : 0; }

uint64_t Remaining(uint64_t limit, Tick from, Tick now) {
  const uint64_t elapsed = Elapsed(from, now);
  return elapsed >= limit ? 0 : limit - elapsed;
}

// Floors the delay at 1 ms so the timer is never armed with 0; a session already over at login
// gives Remaining 0 and thus 1.
CLimitVerdict CheckAgain(uint64_t delayMs) { return {LimitState::kCheckAgain, std::max<uint64_t>(delayMs, 1)}; }

}  // namespace

CLimitVerdict FirstLimitCheck(const CSessionLimits& limits, Tick connectTick, Tick now) {
  if (!limits.Any()) return {};
  uint64_t delay = UINT64_MAX;
  // For example, idleMs 60000 gives 30000 + 1000 = 31000.
  if (limits.idleMs != 0) delay = limits.idleMs / 2 + kFirstIdleLookExtraMs;
  if (limits.sessionMs != 0) delay = std::min(delay, Remaining(limits.sessionMs, connectTick, now));
  return CheckAgain(delay);
}

CLimitVerdict CheckSessionLimits(const CSessionLimits& limits, Tick connectTick, Tick activityTick, Tick now) {
  if (!limits.Any()) return {};
  // Checked before idle, so when both limits are reached the session one is reported.
  if (limits.sessionMs != 0 && Elapsed(connectTick, now) >= limits.sessionMs) {
    return {LimitState::kSessionReached, 0};
  }
  if (limits.idleMs != 0 && Elapsed(activityTick, now) >= limits.idleMs) return {LimitState::kIdleReached, 0};
  // UINT64_MAX never survives: Any() above proves at least one limit replaces it.
  uint64_t delay = UINT64_MAX;
  if (limits.idleMs != 0) delay = Remaining(limits.idleMs, activityTick, now);
  if (limits.sessionMs != 0) delay = std::min(delay, Remaining(limits.sessionMs, connectTick, now));
  return CheckAgain(delay);
}

}  // namespace ZORAD
