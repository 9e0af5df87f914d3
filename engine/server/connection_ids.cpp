#include "engine/server/connection_ids.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "engine/base/blocking_pool.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/config/shortage.h"
#include "platform/files/atomic_replace.h"
#include "platform/files/bounded_read.h"

namespace ZORAD {

namespace {

constexpr uint64_t kNothingReserved = std::numeric_limits<uint64_t>::max();
// The record holds one number: a few bytes.
constexpr size_t kMaxRecordBytes = 64;
constexpr mode_t kRecordMode = 0600;

// Counted in 64 bits, handed out as the low 32 (the designed identifier):
// the record never wraps.
std::atomic<uint64_t> g_counter{0};
std::atomic<bool> g_seeded{false};

// The record: identifiers below |durable| may be handed out
// (kNothingReserved while no record is kept).
std::mutex g_recordMutex;  // one write at a time; guards g_recordPath
std::string g_recordPath;
std::atomic<uint64_t> g_durable{kNothingReserved};
std::atomic<bool> g_extending{false};

// What the record at |path| holds; 0 when it is missing or not read (said
// in ftpd.log unless missing).
uint64_t ReadRecord(const std::string& path) {
  const platform::files::BoundedFile read =
      platform::files::ReadBoundedFile(path, kMaxRecordBytes, platform::files::PathWalk::kHomeFile);
  if (!read.valid()) {
    if (read.error != ENOENT)
      ErrorLogLine("connection numbers: " + EscapeLogText(path) + " not read (" + read.FailureText() +
                   "); they go on from the statistics");
    return 0;
  }
  return std::strtoull(read.text.c_str(), nullptr, 10);
}

// Writes |ceiling| to the record (caller holds g_recordMutex); it becomes
// durable whether or not the write succeeded, so that a disk that refuses
// it is told once a block, not held up at every connection.
void WriteRecordLocked(uint64_t ceiling) {
  const uint64_t durable = g_durable.load();
  if (g_recordPath.empty() || (durable != kNothingReserved && ceiling <= durable)) return;
  const platform::files::ReplaceOutcome written =
      platform::files::ReplaceFileAtomically(g_recordPath, std::to_string(ceiling) + "\n", kRecordMode);
  if (!written)
    ErrorLogLine("connection numbers: " + EscapeLogText(g_recordPath) + " not written: " +
                 SystemErrorText(written.error) + "; after a crash some may be given again");
  g_durable.store(ceiling);
}

// Reserves a block above |counter| now.
void ReserveNow(uint64_t counter) {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  if (counter < g_durable.load()) return;  // written meanwhile
  WriteRecordLocked(counter + kConnectionIdBlock);
}

// Reserves the next block on the blocking pool, once at a time.
void ReserveSoon(uint64_t counter) {
  if (g_extending.exchange(true)) return;
  CBlockingPool* pool = GetBlockingPool();
  const bool posted = pool != nullptr && pool->Post(BlockingLane::kAdmin, [counter] {
    {
      std::lock_guard<std::mutex> hold(g_recordMutex);
      WriteRecordLocked(std::max(counter, g_durable.load()) + kConnectionIdBlock);
    }
    g_extending.store(false);
  });
  if (!posted) g_extending.store(false);  // the identifier that reaches the end writes it
}

}  // namespace

bool SeedConnectionIds(uint32_t counter) {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  if (g_seeded.load()) return false;
  uint64_t start = counter;
  if (!g_recordPath.empty()) {
    start = std::max(start, ReadRecord(g_recordPath));
    g_durable.store(0);
    WriteRecordLocked(start + kConnectionIdBlock);
  }
  g_counter.store(start);
  g_seeded.store(true);
  return true;
}

bool AreConnectionIdsSeeded() { return g_seeded.load(); }

uint32_t NextConnectionId() {
  uint64_t next = g_counter.fetch_add(1) + 1;
  while (static_cast<uint32_t>(next) == 0) next = g_counter.fetch_add(1) + 1;  // each 2^32 connections
  const uint64_t durable = g_durable.load();
  if (durable != kNothingReserved) {
    if (next >= durable) {
      ReserveNow(next);
    } else if (durable - next <= kConnectionIdBlock / 2) {
      ReserveSoon(next);
    }
  }
  return static_cast<uint32_t>(next);
}

void KeepConnectionIdRecord(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  g_recordPath = path;
  if (!g_seeded.load()) return;
  // Seeded before (another home of this process): reserved there from here.
  const uint64_t counter = std::max(g_counter.load(), ReadRecord(path));
  g_counter.store(counter);
  g_durable.store(0);
  WriteRecordLocked(counter + kConnectionIdBlock);
}

void EndConnectionIdRecord() {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  if (g_recordPath.empty()) return;
  if (g_seeded.load()) {
    // Exactly what was handed out: the next run goes on from there.
    g_durable.store(0);
    WriteRecordLocked(g_counter.load() + 1);
  }
  g_recordPath.clear();
  g_durable.store(kNothingReserved);
}

}  // namespace ZORAD
