/*
 * Implements the per-address brake. Record drops run-out timestamps, appends the new one, and
 * starts a block once the count is reached within the window, queueing that block's end. IsBlocked
 * and RefuseIfBlocked read the block table, and TakeEndedBlocks drains the blocks in end order.
 * Public members read the clock before taking the object's mutex; the private helpers expect the
 * caller to hold it.
 */
#include "engine/state/address_brake.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace ZORAD {
namespace {

// A sweep of run-out records happens at most this often, and otherwise once
// per counting window.
constexpr Tick kMinSweepIntervalMs = 1000;

}  // namespace

CAddressBrake::CAddressBrake(Kind kind, const Clock& clock) : kind_(kind), clock_(&clock) {}

// Only |other| is locked, since the object under construction cannot yet be seen by another
// thread.
CAddressBrake::CAddressBrake(const CAddressBrake& other) : kind_(other.kind_), clock_(other.clock_) {
  std::lock_guard lock(other.mutex_);
  figures_ = other.figures_;
  tables_ = other.tables_;
}

CAddressBrake& CAddressBrake::operator=(const CAddressBrake& other) {
  if (this == &other) return *this;
  // Copies under the other object's lock, then takes this one's: the two locks are never held
  // together, so two objects assigned to each other from two threads cannot deadlock.
  Figures figures;
  Tables tables;
  {
    std::lock_guard lock(other.mutex_);
    figures = other.figures_;
    tables = other.tables_;
  }
  std::lock_guard lock(mutex_);
  figures_ = figures;
  tables_ = std::move(tables);
  return *this;
}

void CAddressBrake::Reset(const Figures& figures) {
  std::lock_guard lock(mutex_);
  figures_ = figures;
  tables_ = Tables();
}

CAddressBrake::Figures CAddressBrake::GetFigures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

bool CAddressBrake::IsRecordCounted(Tick record, Tick now) const {
  // A record stamped ahead of now (a clock set back) counts as fresh.
  return record > now || now - record < WindowMs();
}

void CAddressBrake::DropOldRecords(std::vector<Tick>& records, Tick now) const {
  // Records are kept newest last, so erasing everything before the first counted record removes
  // the run-out prefix.
  const auto firstCounted =
      std::find_if(records.begin(), records.end(), [&](Tick t) { return IsRecordCounted(t, now); });
  records.erase(records.begin(), firstCounted);
}

void CAddressBrake::SweepIfDue(Tick now) {
  // With inseconds 0 the interval is 1000 ms.
  const Tick interval = std::max(WindowMs(), kMinSweepIntervalMs);
  // A sweep stamp ahead of now, as after the clock is set back, fails the first test, so the sweep
  // runs and takes the new stamp.
  if (now >= tables_.lastSweep && now - tables_.lastSweep < interval) return;
  tables_.lastSweep = now;
  for (auto it = tables_.records.begin(); it != tables_.records.end();) {
    DropOldRecords(it->second, now);
    // Addresses whose records have all run out leave the map.
    it = it->second.empty() ? tables_.records.erase(it) : std::next(it);
  }
}

bool CAddressBrake::Append(uint32_t address, Tick now) {
  auto [it, fresh] = tables_.records.try_emplace(address);
  std::vector<Tick>& records = it->second;
  if (!fresh) DropOldRecords(records, now);
  const bool first = records.empty();
  records.push_back(now);
  if (first) return false;  // the first record only starts the count
  // Keeps only the newest |count| records. With count 1, the second record makes the size 2, which
  // is trimmed to 1, and 1 >= 1 reports the count reached.
  if (records.size() > figures_.count)
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(figures_.count));
  return records.size() >= figures_.count;
}

std::optional<CAddressBrake::BlockStarted> CAddressBrake::Record(uint32_t address) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (Off()) return std::nullopt;
  SweepIfDue(now);
  if (!Append(address, now)) return std::nullopt;
  auto block = tables_.blocked.find(address);
  if (block != tables_.blocked.end()) {
    // While a block holds, reaching the count again neither starts nor extends anything.
    if (IsBlockInForce(block->second.end, now)) return std::nullopt;
    // A block that ran out starts anew; the old one is over.
    tables_.ended.push_back(Ended(address, block->second, now));
    tables_.blocked.erase(block);
  }
  return StartBlock(address, now);
}

CAddressBrake::BlockStarted CAddressBrake::StartBlock(uint32_t address, Tick now) {
  const Block block{now, now + BlockMs(), 0};
  tables_.blocked.emplace(address, block);
  // Every block lasts BlockMs, so appending in start order queues the entries in end order.
  tables_.endOrder.emplace_back(address, block.end);
  const std::vector<Tick>& records = tables_.records[address];
  // withinMs runs from the oldest kept record to now; the min turns a record stamped ahead of now
  // into 0.
  return BlockStarted{address, static_cast<uint32_t>(records.size()), now - std::min(records.front(), now),
                      figures_.blockseconds, kind_};
}

CAddressBrake::BlockEnded CAddressBrake::Ended(uint32_t address, const Block& block, Tick now) const {
  // Both ends are clamped to now, so a block taken before its end counts only the time it has
  // held: start 1000, end 61000 and now 31000 give 30000.
  return BlockEnded{address, block.refused, std::min(block.end, now) - std::min(block.start, now), kind_};
}

bool CAddressBrake::IsBlocked(uint32_t address) const {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (Off()) return false;
  const auto block = tables_.blocked.find(address);
  return block != tables_.blocked.end() && IsBlockInForce(block->second.end, now);
}

bool CAddressBrake::RefuseIfBlocked(uint32_t address) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (Off()) return false;
  const auto block = tables_.blocked.find(address);
  if (block == tables_.blocked.end() || !IsBlockInForce(block->second.end, now)) return false;
  ++block->second.refused;
  return true;
}

std::vector<CAddressBrake::BlockEnded> CAddressBrake::TakeEndedBlocks(bool all) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  std::vector<BlockEnded> ended;
  ended.swap(tables_.ended);
  // Stops at the first entry still in force, since the entries behind it end no sooner.
  while (!tables_.endOrder.empty() && (all || !IsBlockInForce(tables_.endOrder.front().second, now))) {
    const auto [address, end] = tables_.endOrder.front();
    tables_.endOrder.pop_front();
    const auto block = tables_.blocked.find(address);
    // An entry whose block was taken already, when it ran out and began anew.
    if (block == tables_.blocked.end() || block->second.end != end) continue;
    ended.push_back(Ended(address, block->second, now));
    tables_.blocked.erase(block);
  }
  return ended;
}

void CAddressBrake::ClearRecords() {
  std::lock_guard lock(mutex_);
  tables_.records.clear();
}

size_t CAddressBrake::CountKeptRecordsForTesting(uint32_t address) const {
  std::lock_guard lock(mutex_);
  const auto it = tables_.records.find(address);
  return it == tables_.records.end() ? 0 : it->second.size();
}

size_t CAddressBrake::CountKeptAddressesForTesting() const {
  std::lock_guard lock(mutex_);
  size_t count = tables_.records.size();
  // Blocked addresses that have no records are counted once more.
  for (const auto& [address, block] : tables_.blocked) count += tables_.records.contains(address) ? 0 : 1;
  return count;
}

}  // namespace ZORAD
