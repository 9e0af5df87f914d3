#pragma once

// CLogBudget: how much the clients can make the engine write to the activity
// log. Without it a client fills the disk: by sending long commands as fast
// as they are answered, by downloading an empty file over and over, by
// reconnecting to start afresh, or from many addresses at once.
//
// Every line a connection makes (connections, logins, commands, replies,
// finished transfers, disconnections) is weighed in bytes against two
// allowances that grow back with time (log_bucket.h):
//
//  - its client address's: 4 MiB at once, then 2 MiB a minute (Limits).
//    All connections of the address share it, so reconnecting buys nothing,
//    and once the address is over it every kind of line it makes is
//    skipped. After a skip the address stays skipped until it holds a
//    quarter of its burst again, so that a flood shows as a gap with one
//    line telling its size, not as lines with holes in between;
//  - the whole log's: 64 MiB at once, then 16 MiB a minute. Its last
//    quarter is kept for quiet addresses (those that have used less than a
//    sixteenth of their own burst): a flood from many addresses stops at
//    three quarters, and ordinary clients beside it still log their
//    logins. Once busy addresses were stopped they write again when it
//    holds half of its burst.
//
// The ordinary use of common clients stays well inside both: a mirror of
// 1,000 small files (rclone with 8 transfers and 16 checkers, lftp, wget,
// FileZilla, the desktop's gio) logs 0.6 to 1.4 MiB, all of rclone's copy,
// sync and check of them together 2.1 MiB.
//
// Skipped lines are counted and told in one line (SkippedText) before the
// next line that is written: of the address when it writes again, of the
// whole log when busy addresses write again. Untold skips of an address
// that leaves the table are told then, and all of them when the log closes
// (TakeUntold).
//
// Cost: O(1) per line (one hash look-up and a move to the front of a list)
// and bounded memory. The table of addresses holds at most 16,384;
// the least recently seen goes first when it is full, and each line lets
// at most two entries whose allowance has grown back whole leave from the
// back, so an address that stopped logging is forgotten.
//
// The clock comes from outside, so tests drive it. Not thread-safe: the log
// hub uses it under its own lock.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/config/clock.h"
#include "engine/log/log_bucket.h"

namespace ZORAD {

// The bounds of CLogBudget, in bytes.
struct LogBudgetLimits {
  uint64_t addressBurst = uint64_t{4} << 20;
  uint64_t addressPerMinute = uint64_t{2} << 20;
  uint64_t serverBurst = uint64_t{64} << 20;
  uint64_t serverPerMinute = uint64_t{16} << 20;
  size_t maxAddresses = 16384;
};

class CLogBudget {
 public:
  using Limits = LogBudgetLimits;
  static constexpr uint64_t kKiB = 1024;

  // The skips one told line reports: of one address, or of the whole log.
  struct Skipped {
    bool wholeLog = false;
    uint32_t address = 0;  // IPv4, network byte order; 0 for the whole log
    uint64_t lines = 0;
  };

  explicit CLogBudget(const Clock& clock = SystemClock(), const Limits& limits = Limits());

  // A line of |bytes| made by a connection of |address| (IPv4, network
  // byte order) is due: true when it is to be written. The skips to tell
  // before it (and before anything else is written) are appended to
  // |tellFirst|.
  bool Take(uint32_t address, size_t bytes, std::vector<Skipped>& tellFirst);
  // Every skip not told yet, now told: the log closes.
  void TakeUntold(std::vector<Skipped>& tell);

  // "skipped N lines of a.b.c.d: one address may log 4096 KiB at once and
  // 2048 KiB a minute", or "skipped N lines: the whole log may grow by
  // 65536 KiB at once and 16384 KiB a minute".
  std::string SkippedText(const Skipped& skipped) const;

  // The addresses held in the table now.
  size_t AddressCountForTesting() const { return lru_.size(); }

 private:
  struct Entry {
    uint32_t address;
    CLogBucket allowance;
    bool skipping = false;
    uint64_t skipped = 0;
  };
  using Lru = std::list<Entry>;

  // The address's entry, made (and the table kept within its bound) when
  // missing, moved to the front and refilled to |now|.
  Entry& Touch(uint32_t address, Tick now, std::vector<Skipped>& tell);
  // Lets entries whose allowance has grown back whole leave from the back.
  void ExpireFromBack(Tick now, const Entry& keep, std::vector<Skipped>& tell);
  void Forget(Lru::iterator entry, std::vector<Skipped>& tell);
  // Whether the address may log |bytes| now (nothing spent); counts a skip
  // when not.
  bool AddressAllows(Entry& entry, uint64_t bytes);
  bool TakeForWholeLog(bool quiet, uint64_t bytes, std::vector<Skipped>& tell);
  bool IsQuiet(const Entry& entry) const;

  const Clock& clock_;
  const Limits limits_;
  Lru lru_;  // most recently seen first
  std::unordered_map<uint32_t, Lru::iterator> byAddress_;
  CLogBucket wholeLog_;
  bool busyStopped_ = false;  // busy addresses are stopped until it holds half again
  uint64_t wholeLogSkipped_ = 0;
};

}  // namespace ZORAD
