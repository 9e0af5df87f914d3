#pragma once

// Engine time. Ticks are 64-bit milliseconds of one monotonic clock. Every
// component that waits or expires takes a Clock from outside, so that tests
// drive time instead of sleeping.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace ZORAD {

using Tick = uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Tick Now() const = 0;
};

// steady_clock in milliseconds.
class SteadyClock final : public Clock {
 public:
  Tick Now() const override {
    return static_cast<Tick>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
  }
};

// The process-wide real clock.
inline const Clock& SystemClock() {
  static const SteadyClock clock;
  return clock;
}

// A clock that moves only when told to; safe to read from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Tick start = 1000) : now_(start) {}
  Tick Now() const override { return now_.load(std::memory_order_relaxed); }
  void Set(Tick t) { now_.store(t, std::memory_order_relaxed); }
  void Advance(Tick ms) { now_.fetch_add(ms, std::memory_order_relaxed); }

 private:
  std::atomic<Tick> now_;
};

}  // namespace ZORAD
