/*
 * Retries work that runs out of memory: each round runs the attempt, then the fallback when one is
 * given, and sleeps 100 ms before the next round.
 */
#include "platform/process/memory_shortage.h"

#include <new>
#include <thread>

namespace platform::process {

bool RunDespiteMemoryShortage(const std::function<void()>& attempt, const std::function<void()>& fallback,
                              std::chrono::milliseconds patience) {
  constexpr auto kPause = std::chrono::milliseconds(100);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    try {
      attempt();
      return true;
    } catch (const std::bad_alloc&) {
    }
    if (fallback) {
      try {
        fallback();
        return true;
      } catch (const std::bad_alloc&) {
      }
    }
    // Checked only after both ran, so even zero patience gives one full round; any other exception
    // passes straight out.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace platform::process
