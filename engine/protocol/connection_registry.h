#pragma once

// CConnRegistry: the live control connections of the FTP server, by
// connection identifier. The registry keeps each connection alive from its
// creation until it closes and removes itself; after that the connection is
// freed when the last of its pending handlers lets go of it.
//
// Callers take a connection out (Find, All) and call it after the registry's
// lock is released, so the registry's mutex is a leaf lock and a connection
// never waits for the registry while the registry waits for it.
//
// Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ZORAD {

class CPI;

class CConnRegistry {
 public:
  CConnRegistry();
  ~CConnRegistry();
  CConnRegistry(const CConnRegistry&) = delete;
  CConnRegistry& operator=(const CConnRegistry&) = delete;

  void Add(uint32_t id, std::shared_ptr<CPI> connection);
  // Erases |id| when it still names |connection|.
  void Remove(uint32_t id, const CPI* connection);
  // Erases every entry; returns what they held.
  std::vector<std::shared_ptr<CPI>> TakeAll();

  std::shared_ptr<CPI> Find(uint32_t id) const;
  std::vector<std::shared_ptr<CPI>> All() const;
  // In identifier order.
  std::vector<uint32_t> Ids() const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<CPI>> connections_;
};

}  // namespace ZORAD
