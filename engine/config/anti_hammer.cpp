#include "engine/config/anti_hammer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "engine/config/leaf_reader.h"

namespace ZORAD {
namespace {

// A sweep of run-out records happens at most this often, and otherwise once
// per counting window.
constexpr Tick kMinSweepIntervalMs = 1000;

}  // namespace

CAntiHammer::CAntiHammer(const Clock& clock) : clock_(&clock) {}

CAntiHammer::CAntiHammer(const CAntiHammer& other) : CConfUnit(), clock_(other.clock_) {
  std::lock_guard lock(other.mutex_);
  settings_ = other.settings_;
  tables_ = other.tables_;
}

CAntiHammer& CAntiHammer::operator=(const CAntiHammer& other) {
  if (this == &other) return *this;
  Settings settings;
  Tables tables;
  {
    std::lock_guard lock(other.mutex_);
    settings = other.settings_;
    tables = other.tables_;
  }
  std::lock_guard lock(mutex_);
  settings_ = settings;
  tables_ = std::move(tables);
  return *this;
}

void CAntiHammer::Load(const XmlNode& element) {
  Settings loaded;
  if (element.FirstChild()) {
    CLeafReader reader(element);
    reader.ReadUInt("connections", loaded.connections);
    reader.ReadUInt("inseconds", loaded.inseconds);
    reader.ReadUInt("blockseconds", loaded.blockseconds);
  }
  std::lock_guard lock(mutex_);
  settings_ = loaded;
  tables_ = Tables();
}

void CAntiHammer::LoadDefaults() {
  std::lock_guard lock(mutex_);
  settings_ = Settings();
  tables_ = Tables();
}

std::string CAntiHammer::Save() const {
  Settings s;
  {
    std::lock_guard lock(mutex_);
    s = settings_;
  }
  return "<anti-hammer>\r\n<connections>" + std::to_string(s.connections) + "</connections>\r\n<inseconds>" +
         std::to_string(s.inseconds) + "</inseconds>\r\n<blockseconds>" + std::to_string(s.blockseconds) +
         "</blockseconds>\r\n</anti-hammer>\r\n";
}

bool CAntiHammer::IsAttemptCounted(Tick attempt, Tick now) const {
  // An attempt stamped ahead of now (a clock set back) counts as fresh.
  return attempt > now || now - attempt < WindowMs();
}

void CAntiHammer::DropOldAttempts(std::vector<Tick>& attempts, Tick now) const {
  const auto firstCounted =
      std::find_if(attempts.begin(), attempts.end(), [&](Tick t) { return IsAttemptCounted(t, now); });
  attempts.erase(attempts.begin(), firstCounted);
}

void CAntiHammer::SweepIfDue(Tick now) {
  const Tick interval = std::max(WindowMs(), kMinSweepIntervalMs);
  if (now >= tables_.lastSweep && now - tables_.lastSweep < interval) return;
  tables_.lastSweep = now;
  for (auto it = tables_.attempts.begin(); it != tables_.attempts.end();) {
    DropOldAttempts(it->second, now);
    it = it->second.empty() ? tables_.attempts.erase(it) : std::next(it);
  }
}

bool CAntiHammer::RecordAttempt(uint32_t address, Tick now) {
  auto [it, fresh] = tables_.attempts.try_emplace(address);
  std::vector<Tick>& attempts = it->second;
  if (!fresh) DropOldAttempts(attempts, now);
  const bool first = attempts.empty();
  attempts.push_back(now);
  if (first) return false;  // the first attempt only starts the record
  if (attempts.size() > settings_.connections)
    attempts.erase(attempts.begin(), attempts.end() - static_cast<std::ptrdiff_t>(settings_.connections));
  return attempts.size() >= settings_.connections;
}

std::optional<CAntiHammer::BlockStarted> CAntiHammer::OnConnect(uint32_t address) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (settings_.connections == 0) return std::nullopt;
  SweepIfDue(now);
  if (!RecordAttempt(address, now)) return std::nullopt;
  auto block = tables_.blocked.find(address);
  if (block != tables_.blocked.end()) {
    if (IsBlockInForce(block->second.end, now)) return std::nullopt;
    // A block that ran out starts anew; the old one is over.
    tables_.ended.push_back(Ended(address, block->second, now));
    tables_.blocked.erase(block);
  }
  return StartBlock(address, now);
}

CAntiHammer::BlockStarted CAntiHammer::StartBlock(uint32_t address, Tick now) {
  const Block block{now, now + BlockMs(), 0};
  tables_.blocked.emplace(address, block);
  tables_.endOrder.emplace_back(address, block.end);
  const std::vector<Tick>& attempts = tables_.attempts[address];
  return BlockStarted{address, static_cast<uint32_t>(attempts.size()), now - std::min(attempts.front(), now),
                      settings_.blockseconds};
}

CAntiHammer::BlockEnded CAntiHammer::Ended(uint32_t address, const Block& block, Tick now) {
  return BlockEnded{address, block.refused, std::min(block.end, now) - std::min(block.start, now)};
}

bool CAntiHammer::IsBlockedForTesting(uint32_t address) const {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (settings_.connections == 0) return false;
  const auto block = tables_.blocked.find(address);
  return block != tables_.blocked.end() && IsBlockInForce(block->second.end, now);
}

bool CAntiHammer::RefuseIfBlocked(uint32_t address) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (settings_.connections == 0) return false;
  const auto block = tables_.blocked.find(address);
  if (block == tables_.blocked.end() || !IsBlockInForce(block->second.end, now)) return false;
  ++block->second.refused;
  return true;
}

std::vector<CAntiHammer::BlockEnded> CAntiHammer::TakeEndedBlocks(bool all) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  std::vector<BlockEnded> ended;
  ended.swap(tables_.ended);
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

void CAntiHammer::Clear() {
  std::lock_guard lock(mutex_);
  tables_.attempts.clear();
}

size_t CAntiHammer::CountKeptAttemptsForTesting(uint32_t address) const {
  std::lock_guard lock(mutex_);
  const auto it = tables_.attempts.find(address);
  return it == tables_.attempts.end() ? 0 : it->second.size();
}

size_t CAntiHammer::CountKeptAddressesForTesting() const {
  std::lock_guard lock(mutex_);
  size_t count = tables_.attempts.size();
  for (const auto& [address, block] : tables_.blocked) count += tables_.attempts.contains(address) ? 0 : 1;
  return count;
}

uint32_t CAntiHammer::GetConnectionsForTesting() const {
  std::lock_guard lock(mutex_);
  return settings_.connections;
}

uint32_t CAntiHammer::GetInSecondsForTesting() const {
  std::lock_guard lock(mutex_);
  return settings_.inseconds;
}

uint32_t CAntiHammer::GetBlockSecondsForTesting() const {
  std::lock_guard lock(mutex_);
  return settings_.blockseconds;
}

}  // namespace ZORAD
