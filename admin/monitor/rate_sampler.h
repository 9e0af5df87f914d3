#pragma once

// TRateSampler: the transfer rates of the server or of one connection,
// from the byte counters read once per timer tick. It keeps the last few
// samples (tick and both counters) and answers the rate between the oldest
// and the newest.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ZORASRV {

class TRateSampler {
 public:
  static constexpr size_t kSlots = 6;

  // Empties every slot.
  void Reset();
  // Stores |tick| (0 counts as 1, since 0 marks an empty slot) with both
  // counters in the first empty slot; when that filled the last slot, the
  // oldest sample is dropped, so at most five are held between calls.
  void AddSample(uint32_t tick, uint64_t downloaded, uint64_t uploaded);
  // Bytes per second between the oldest and the newest sample, the tick
  // difference taken across a wrap of the tick count; 0 with fewer than two
  // samples or when both carry the same tick.
  double DownloadRate() const;
  double UploadRate() const;
  size_t Samples() const;

 private:
  struct Slot {
    uint32_t tick = 0;
    uint64_t down = 0;
    uint64_t up = 0;
  };
  double Rate(uint64_t Slot::*counter) const;

  std::array<Slot, kSlots> slots_{};
};

}  // namespace ZORASRV
