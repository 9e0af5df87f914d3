#pragma once

// When a logged-in connection's idle and session limits are due. The control
// connection arms one timer for both; each time it fires it asks
// CheckSessionLimits whether a limit has been reached and, if not, when to
// look again: at whichever limit can be reached first, so neither limit is
// ever seen late.
//
// Limits are milliseconds, 0 meaning none; ticks come from the engine clock.
// Pure functions; safe from any thread.

#include <cstdint>

#include "engine/base/clock.h"

namespace ZORAD {

struct CSessionLimits {
  uint64_t idleMs = 0;
  uint64_t sessionMs = 0;

  bool Any() const { return idleMs != 0 || sessionMs != 0; }
};

enum class LimitState {
  kNone,            // no limit: no timer
  kSessionReached,  // connected for the whole session limit
  kIdleReached,     // no activity for the whole idle limit
  kCheckAgain,      // look again after |delayMs|
};

struct CLimitVerdict {
  LimitState state = LimitState::kNone;
  uint64_t delayMs = 0;
};

// The first look after a login at |now|: half the idle limit plus a second
// (an early look at a fresh session costs little), or the session limit's
// end when that comes sooner.
CLimitVerdict FirstLimitCheck(const CSessionLimits& limits, Tick connectTick, Tick now);

// A look at |now|. The session limit is judged first.
CLimitVerdict CheckSessionLimits(const CSessionLimits& limits, Tick connectTick, Tick activityTick, Tick now);

}  // namespace ZORAD
