/*
 * Keeps the live connections in one map by identifier, guarded by one mutex. Each method holds the
 * lock only while it touches the map, and hands back shared pointers or copies that callers use
 * after the lock is released.
 */
#include "engine/protocol/connection_registry.h"

#include <utility>

#include "engine/protocol/pi.h"

namespace ZORAD {

CConnRegistry::CConnRegistry() = default;

CConnRegistry::~CConnRegistry() = default;

// An identifier already present is overwritten; the connection it held loses this reference.
void CConnRegistry::Add(uint32_t id, std::shared_ptr<CPI> connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  connections_[id] = std::move(connection);
}

void CConnRegistry::Remove(uint32_t id, const CPI* connection) {
  std::shared_ptr<CPI> removed;  // released after the lock
  std::lock_guard<std::mutex> hold(mutex_);
  auto entry = connections_.find(id);
  // A missing identifier, or one now naming a different connection, is left alone.
  if (entry == connections_.end() || entry->second.get() != connection) return;
  // Moving into the local declared before the lock means the last reference, and so the
  // connection's destructor, goes after the mutex is unlocked.
  removed = std::move(entry->second);
  connections_.erase(entry);
}

std::vector<std::shared_ptr<CPI>> CConnRegistry::TakeAll() {
  std::vector<std::shared_ptr<CPI>> all;
  std::lock_guard<std::mutex> hold(mutex_);
  all.reserve(connections_.size());
  // The entries are moved out, so a later Find returns null.
  for (auto& entry : connections_) all.push_back(std::move(entry.second));
  connections_.clear();
  return all;
}

std::shared_ptr<CPI> CConnRegistry::Find(uint32_t id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto entry = connections_.find(id);
  return entry == connections_.end() ? nullptr : entry->second;
}

std::vector<std::shared_ptr<CPI>> CConnRegistry::All() const {
  std::vector<std::shared_ptr<CPI>> all;
  std::lock_guard<std::mutex> hold(mutex_);
  all.reserve(connections_.size());
  for (const auto& entry : connections_) all.push_back(entry.second);
  return all;
}

std::vector<uint32_t> CConnRegistry::Ids() const {
  std::vector<uint32_t> ids;
  std::lock_guard<std::mutex> hold(mutex_);
  ids.reserve(connections_.size());
  // The map iterates in ascending key order.
  for (const auto& entry : connections_) ids.push_back(entry.first);
  return ids;
}

size_t CConnRegistry::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return connections_.size();
}

}  // namespace ZORAD
