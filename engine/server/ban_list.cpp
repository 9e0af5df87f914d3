/*
 * Keeps a map from each address to the tick at which its ban ends, guarded by one mutex. The clock
 * is read before the lock is taken.
 */
#include "engine/server/ban_list.h"

#include <iterator>

namespace ZORAD {

CBanList::CBanList(const Clock& clock) : clock_(clock) {}

bool CBanList::IsBanned(uint32_t address) {
  const Tick now = clock_.Now();
  std::lock_guard<std::mutex> hold(mutex_);
  auto entry = expiry_.find(address);
  if (entry == expiry_.end()) return false;
  // Expiry is exclusive: a ban set at tick 0 for 60 seconds ends at 60000, so it still holds at
  // 59999.
  if (now < entry->second) return true;
  expiry_.erase(entry);
  return false;
}

void CBanList::Ban(uint32_t address, uint32_t seconds) {
  const Tick now = clock_.Now();
  std::lock_guard<std::mutex> hold(mutex_);
  // The multiply is done in Tick rather than uint32_t, so 4000000000 seconds does not wrap. A ban
  // of 0 seconds ends at now, so the sweep below drops it at once.
  expiry_[address] = now + static_cast<Tick>(seconds) * 1000;
  for (auto entry = expiry_.begin(); entry != expiry_.end();) {
    entry = now >= entry->second ? expiry_.erase(entry) : std::next(entry);
  }
}

void CBanList::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  expiry_.clear();
}

size_t CBanList::Size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return expiry_.size();
}

}  // namespace ZORAD
