#include "platform/log/allowance.h"

#include <algorithm>
#include <chrono>

namespace platform::log {

Tick SteadyMilliseconds() {
  return static_cast<Tick>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

Allowance::Allowance(uint64_t burst, uint64_t perMinute, Tick now)
    : burst_(burst), perMinute_(perMinute), scaled_(Scaled(burst)), last_(now) {}

void Allowance::Refill(Tick now) {
  if (now <= last_) return;
  const uint64_t room = Scaled(burst_) - scaled_;
  const Tick elapsed = now - last_;
  last_ = now;
  if (perMinute_ == 0 || room == 0) return;
  // Past the time that fills the allowance from empty the product could
  // only overflow: it is full then anyway.
  const Tick fillsUp = Scaled(burst_) / perMinute_ + 1;
  scaled_ += elapsed >= fillsUp ? room : std::min(room, elapsed * perMinute_);
}

bool Allowance::Take(uint64_t amount, uint64_t keep) {
  if (!Has(amount, keep)) return false;
  scaled_ -= Scaled(amount);
  return true;
}

}  // namespace platform::log
