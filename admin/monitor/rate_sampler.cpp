/*
 * Keeps up to five tick-and-counter samples in order, oldest first, and derives rates between the
 * first and the last. Empty slots have tick 0, so Samples counts the leading filled slots.
 */
#include "admin/monitor/rate_sampler.h"

namespace ZORASRV {

void TRateSampler::Reset() { slots_.fill(Slot{}); }

size_t TRateSampler::Samples() const {
  size_t used = 0;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].tick != 0) used = i + 1;
  }
  return used;
}

void TRateSampler::AddSample(uint32_t tick, uint64_t downloaded, uint64_t uploaded) {
  const size_t n = Samples();
  slots_[n] = Slot{tick == 0 ? 1u : tick, downloaded, uploaded};
  if (n == kSlots - 1) {
    for (size_t i = 1; i < kSlots; ++i) slots_[i - 1] = slots_[i];
    slots_[kSlots - 1] = Slot{};
  }
}

double TRateSampler::Rate(uint64_t Slot::*counter) const {
  const size_t used = Samples();
  if (used < 2) return 0.0;
  const Slot& first = slots_[0];
  const Slot& last = slots_[used - 1];
  const uint32_t ticks =
      last.tick >= first.tick ? last.tick - first.tick : last.tick + (0xFFFFFFFFu - first.tick);
  if (ticks == 0) return 0.0;
  const uint64_t bytes = last.*counter - first.*counter;
  // For example, 2048 bytes over 500 ticks gives 4096 bytes per second.
  return static_cast<double>(bytes) * 1000.0 / static_cast<double>(ticks);
}

double TRateSampler::DownloadRate() const { return Rate(&Slot::down); }
double TRateSampler::UploadRate() const { return Rate(&Slot::up); }

}  // namespace ZORASRV
