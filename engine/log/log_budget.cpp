#include "engine/log/log_budget.h"

#include "engine/base/ipv4_text.h"

namespace ZORAD {
namespace {

// Entries examined at the back of the table for each line.
constexpr int kExpiriesPerLine = 2;

}  // namespace

CLogBudget::CLogBudget(const Clock& clock, const Limits& limits)
    : clock_(clock), limits_(limits), wholeLog_(limits.serverBurst, limits.serverPerMinute, clock.Now()) {}

bool CLogBudget::Take(uint32_t address, size_t bytes, std::vector<Skipped>& tellFirst) {
  const Tick now = clock_.Now();
  Entry& entry = Touch(address, now, tellFirst);
  ExpireFromBack(now, entry, tellFirst);
  if (!AddressAllows(entry, bytes)) return false;
  wholeLog_.Refill(now);
  if (!TakeForWholeLog(IsQuiet(entry), bytes, tellFirst)) return false;
  entry.allowance.Take(bytes);
  if (entry.skipped != 0) {
    tellFirst.push_back(Skipped{false, entry.address, entry.skipped});
    entry.skipped = 0;
  }
  return true;
}

CLogBudget::Entry& CLogBudget::Touch(uint32_t address, Tick now, std::vector<Skipped>& tell) {
  const auto found = byAddress_.find(address);
  if (found != byAddress_.end()) {
    lru_.splice(lru_.begin(), lru_, found->second);
    lru_.front().allowance.Refill(now);
    return lru_.front();
  }
  if (lru_.size() >= limits_.maxAddresses && !lru_.empty()) Forget(std::prev(lru_.end()), tell);
  lru_.push_front(Entry{address, CLogBucket(limits_.addressBurst, limits_.addressPerMinute, now)});
  byAddress_.emplace(address, lru_.begin());
  return lru_.front();
}

void CLogBudget::ExpireFromBack(Tick now, const Entry& keep, std::vector<Skipped>& tell) {
  for (int i = 0; i < kExpiriesPerLine && !lru_.empty(); ++i) {
    const auto last = std::prev(lru_.end());
    if (&*last == &keep) return;
    last->allowance.Refill(now);
    if (!last->allowance.IsFull()) return;
    Forget(last, tell);
  }
}

void CLogBudget::Forget(Lru::iterator entry, std::vector<Skipped>& tell) {
  if (entry->skipped != 0) tell.push_back(Skipped{false, entry->address, entry->skipped});
  byAddress_.erase(entry->address);
  lru_.erase(entry);
}

bool CLogBudget::AddressAllows(Entry& entry, uint64_t bytes) {
  const CLogBucket& allowance = entry.allowance;
  if (entry.skipping && allowance.Level() < allowance.Burst() / 4) {
    ++entry.skipped;
    return false;
  }
  entry.skipping = !allowance.Has(bytes);
  if (entry.skipping) ++entry.skipped;
  return !entry.skipping;
}

bool CLogBudget::TakeForWholeLog(bool quiet, uint64_t bytes, std::vector<Skipped>& tell) {
  const uint64_t reserve = wholeLog_.Burst() / 4;
  if (!quiet) {
    if (busyStopped_ && wholeLog_.Level() < wholeLog_.Burst() / 2) {
      ++wholeLogSkipped_;
      return false;
    }
    busyStopped_ = false;
  }
  if (!wholeLog_.Take(bytes, quiet ? 0 : reserve)) {
    if (!quiet) busyStopped_ = true;
    ++wholeLogSkipped_;
    return false;
  }
  if (wholeLogSkipped_ != 0 && !busyStopped_) {
    tell.push_back(Skipped{true, 0, wholeLogSkipped_});
    wholeLogSkipped_ = 0;
  }
  return true;
}

bool CLogBudget::IsQuiet(const Entry& entry) const {
  const CLogBucket& allowance = entry.allowance;
  return allowance.Level() >= allowance.Burst() - allowance.Burst() / 16;
}

void CLogBudget::TakeUntold(std::vector<Skipped>& tell) {
  for (Entry& entry : lru_) {
    if (entry.skipped == 0) continue;
    tell.push_back(Skipped{false, entry.address, entry.skipped});
    entry.skipped = 0;
  }
  if (wholeLogSkipped_ != 0) tell.push_back(Skipped{true, 0, wholeLogSkipped_});
  wholeLogSkipped_ = 0;
}

std::string CLogBudget::SkippedText(const Skipped& skipped) const {
  const std::string lines = "skipped " + std::to_string(skipped.lines) + " lines";
  if (skipped.wholeLog) {
    return lines + ": the whole log may grow by " + std::to_string(limits_.serverBurst / kKiB) + " KiB at once and " +
           std::to_string(limits_.serverPerMinute / kKiB) + " KiB a minute";
  }
  return lines + " of " + FormatDottedAddress(skipped.address) + ": one address may log " +
         std::to_string(limits_.addressBurst / kKiB) + " KiB at once and " +
         std::to_string(limits_.addressPerMinute / kKiB) + " KiB a minute";
}

}  // namespace ZORAD
