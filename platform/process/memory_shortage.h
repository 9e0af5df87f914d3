#pragma once

// Work that must not be lost when memory runs out for a moment: arming the
// next accept of a listening socket, posting an answer someone waits for.
// Each step of it allocates; were the failure let go, the socket would
// stop accepting, or the one waiting would wait for ever. A shortage of
// memory passes (another program ends, a limit is lifted): until it does,
// the work is tried again, a moment apart, on the calling thread, since no
// wait can be armed without memory either.

#include <chrono>
#include <functional>

namespace platform::process {

inline constexpr std::chrono::milliseconds kShortagePatience{60000};

// Runs |attempt|; when it throws std::bad_alloc, runs |fallback| (when
// given) instead, and when that throws too, tries both again 100 ms later,
// for up to |patience|. True once one of them ran without running out of
// memory; false when the patience ran out first.
bool RunDespiteMemoryShortage(const std::function<void()>& attempt, const std::function<void()>& fallback = {},
                              std::chrono::milliseconds patience = kShortagePatience);

}  // namespace platform::process
