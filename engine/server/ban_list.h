#pragma once

// CBanList: client addresses refused for a while after an administrator
// killed one of their connections with a ban. An entry lasts from the ban
// to its expiry; an expired entry is dropped by the next look at that
// address or by the next ban.
//
// Thread-safe; its mutex is a leaf lock.

#include <cstdint>
#include <map>
#include <mutex>

#include "engine/base/clock.h"

namespace ZORAD {

class CBanList {
 public:
  explicit CBanList(const Clock& clock = SystemClock());

  // |address|: IPv4, network byte order.
  bool IsBanned(uint32_t address);
  // Refuses |address| for |seconds| from now (a later ban replaces an
  // earlier one), then drops every expired entry.
  void Ban(uint32_t address, uint32_t seconds);
  void Clear();
  size_t Size() const;

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::map<uint32_t, Tick> expiry_;
};

}  // namespace ZORAD
