#include "engine/server/connection_ids.h"

#include <atomic>

namespace ZORAD {

namespace {

std::atomic<uint32_t> g_counter{0};
std::atomic<bool> g_seeded{false};

}  // namespace

bool SeedConnectionIds(uint32_t counter) {
  bool expected = false;
  if (!g_seeded.compare_exchange_strong(expected, true)) return false;
  g_counter.store(counter);
  return true;
}

bool AreConnectionIdsSeeded() { return g_seeded.load(); }

uint32_t NextConnectionId() {
  uint32_t id = g_counter.fetch_add(1) + 1;
  while (id == 0) id = g_counter.fetch_add(1) + 1;  // after 2^32 connections
  return id;
}

}  // namespace ZORAD
