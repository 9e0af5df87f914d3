#pragma once

// Allowance: what a writer of a log may still write, growing back with time
// (a token bucket). It holds at most |burst| units and earns |perMinute|
// units a minute, in proportion to the milliseconds that pass, up to the
// burst; a take spends what it takes. Units are whatever the owner counts:
// bytes of log, lines.
//
// So a writer may use the whole burst at once, and then no more than the
// rate: what it can write in T minutes is at most burst + T * perMinute,
// however it spreads it.
//
// The time comes from outside (the owner's clock, in milliseconds), so
// tests drive it. Not thread-safe: the owner serialises.

#include <cstdint>

namespace platform::log {

// Milliseconds of one monotonic clock.
using Tick = uint64_t;

// The monotonic clock's milliseconds now.
Tick SteadyMilliseconds();

class Allowance {
 public:
  // Full at |now|. |perMinute| 0 never refills.
  Allowance(uint64_t burst, uint64_t perMinute, Tick now);

  // Adds what the time from the last refill to |now| earned. A |now| before
  // the last refill earns nothing.
  void Refill(Tick now);
  // Spends |amount| when at least |keep| units remain after it; false (and
  // nothing spent) otherwise.
  bool Take(uint64_t amount, uint64_t keep = 0);
  // Whether Take would spend.
  bool Has(uint64_t amount, uint64_t keep = 0) const { return scaled_ >= Scaled(amount) + Scaled(keep); }

  // Whole units held now (as of the last refill).
  uint64_t Level() const { return scaled_ / kMinuteMs; }
  bool IsFull() const { return scaled_ == Scaled(burst_); }
  uint64_t Burst() const { return burst_; }

 private:
  static constexpr uint64_t kMinuteMs = 60000;
  // Units are kept in 1/60000ths, so that every millisecond earns a whole
  // number of them and nothing is lost to rounding.
  static uint64_t Scaled(uint64_t units) { return units * kMinuteMs; }

  uint64_t burst_;
  uint64_t perMinute_;
  uint64_t scaled_;
  Tick last_;
};

}  // namespace platform::log
