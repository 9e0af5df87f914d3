/*
 * Keeps live records in a vector sorted by identifier and retired ones in a deque in retirement
 * order. Lower is the shared binary search behind Find, RowOf, InsertRow, Insert and Retire.
 * FreeRetired walks the deque from its front, where the oldest retirement sits, and stops at the
 * first record that is too young, so it never scans the records behind it.
 */
#include "admin/monitor/conn_table.h"

#include <algorithm>

namespace ZORASRV {

std::vector<std::unique_ptr<TConnData>>::const_iterator TConnTable::Lower(uint32_t id) const {
  return std::lower_bound(live_.begin(), live_.end(), id,
                          [](const std::unique_ptr<TConnData>& record, uint32_t key) { return record->id < key; });
}

TConnData* TConnTable::Find(uint32_t id) const {
  auto it = Lower(id);
  return it != live_.end() && (*it)->id == id ? it->get() : nullptr;
}

int TConnTable::RowOf(uint32_t id) const {
  auto it = Lower(id);
  return it != live_.end() && (*it)->id == id ? static_cast<int>(it - live_.begin()) : -1;
}

std::vector<TConnData*> TConnTable::LiveRecords() const {
  std::vector<TConnData*> out;
  out.reserve(live_.size());
  for (const auto& record : live_) out.push_back(record.get());
  return out;
}

size_t TConnTable::Insert(std::unique_ptr<TConnData> record, uint32_t tick) {
  if (Find(record->id)) Retire(record->id, tick);
  // The search is repeated because the retirement above may have removed an element and shifted
  // the positions.
  auto at = Lower(record->id);
  const size_t row = static_cast<size_t>(at - live_.begin());
  live_.insert(at, std::move(record));
  return row;
}

bool TConnTable::Retire(uint32_t id, uint32_t tick) {
  auto it = Lower(id);
  if (it == live_.end() || (*it)->id != id) return false;
  // The record is moved out before the erase so it survives the erase and can go to the retired
  // list.
  std::unique_ptr<TConnData> record = std::move(live_[static_cast<size_t>(it - live_.begin())]);
  live_.erase(it);
  record->downloads.clear();
  record->uploads.clear();
  // A zero tick becomes 1, because a retireTick of 0 marks a live record.
  record->retireTick = tick == 0 ? 1 : tick;
  retired_.push_back(std::move(record));
  if (live_.size() > kCrowdedLive) FreeRetired(kCrowdedRetireAge, tick);
  return true;
}

void TConnTable::FreeRetired(uint32_t minimumAge, uint32_t tick) {
  while (!retired_.empty()) {
    const uint32_t stamp = retired_.front()->retireTick;
    // Across a wrap, a stamp of 0xFFFFF000 and a tick of 0x400 give 0x400 + 0xFFF = 5119 ms.
    const uint32_t age = tick >= stamp ? tick - stamp : tick + (0xFFFFFFFFu - stamp);
    if (age >= 0x7FFFFFFFu || age < minimumAge) return;
    retired_.pop_front();
  }
}

void TConnTable::ReleaseStale(uint32_t tick) {
  FreeRetired(4500, tick);
  if (retired_.size() > 600) FreeRetired(3500, tick);
  if (retired_.size() > 500) FreeRetired(2500, tick);
}

void TConnTable::FreeLive() { live_.clear(); }

}  // namespace ZORASRV
