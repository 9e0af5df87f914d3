#pragma once

// CLogBudget: how much the clients can make the engine write to the activity
// log. Without it a client fills the disk: by sending long commands as fast
// as they are answered, by downloading an empty file over and over, by
// reconnecting to start afresh, or from many addresses at once; or hides
// an intrusion under lines nobody reads.
//
// It is the activity log's LineGate (platform/log/line_gate.h), whose
// sources are the client addresses:
//
//  - one address, all its connections together: 4 MiB at once, then
//    2 MiB a minute (Limits). Once it is over, its ordinary lines are
//    skipped until it holds a quarter again;
//  - the whole log: 64 MiB at once, then 16 MiB a minute. Busy addresses
//    stop at three quarters and go on at half; down to an eighth it is
//    kept for the ordinary lines of quiet addresses, each as far as its
//    share goes;
//  - kept lines (logins and what they say, files written, deleted and
//    renamed, folders made and removed: KindOfLine in the log hub) may
//    spend the last eighth of both, which no flood of other lines reaches.
//
// The ordinary use of common clients stays well inside: a mirror of 1,000
// small files (rclone with 8 transfers and 16 checkers, lftp, wget,
// FileZilla, the desktop's gio) logs 0.6 to 1.4 MiB, all of rclone's copy,
// sync and check of them together 2.1 MiB.
//
// Skips are told in one line each (SkippedText): an address's before its
// next line, the whole log's before the next line once busy addresses
// write again; whatever has waited 30 s by TakeDue, which the hub runs
// every second; and all of it when the log closes (TakeUntold).
//
// The engine's own lines (start, stop, the brake's) have no address: they
// pass the whole log's allowance, as kept lines.
//
// The clock comes from outside, so tests drive it. Not thread-safe: the log
// hub uses it under its own lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "platform/log/line_gate.h"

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
  using Skipped = platform::log::LineGate::Skipped;
  using LineKind = platform::log::LineKind;

  explicit CLogBudget(const Clock& clock = SystemClock(), const Limits& limits = Limits());

  // A line of |bytes| made by a connection of |address| (IPv4, network
  // byte order) is due: true when it is to be written. The skips to tell
  // before it (and before anything else is written) are appended to
  // |tellFirst|.
  bool Take(uint32_t address, LineKind kind, size_t bytes, std::vector<Skipped>& tellFirst);
  // The same for a line of the engine's own.
  bool TakeOwn(size_t bytes, std::vector<Skipped>& tellFirst);
  // The skips that have waited long enough, now told.
  void TakeDue(std::vector<Skipped>& tell);
  // Every skip not told yet, now told: the log closes.
  void TakeUntold(std::vector<Skipped>& tell);

  // "skipped N lines of a.b.c.d: one address may log 4096 KiB at once and
  // 2048 KiB a minute", "skipped N lines of M addresses: ...", or "skipped
  // N lines: the whole log may grow by 65536 KiB at once and 16384 KiB a
  // minute".
  std::string SkippedText(const Skipped& skipped) const;

 private:
  const Clock& clock_;
  platform::log::LineGate gate_;
};

}  // namespace ZORAD
