#pragma once

// CLogBudget: how much one connection may write to the activity log. A
// logged-in client could otherwise fill the disk by sending long commands
// as fast as the server answers them.
//
// The budget is counted in periods: the first line taken starts a period of
// |periodMs|, in which lines of up to |bytesPerPeriod| bytes in all are
// written. The line that would pass that sum, and every command and reply
// line after it in the same period, is skipped and counted. The first line
// taken in a later period starts a new period, and the caller first writes
// one line saying how many were skipped (Decision::skippedBefore); what is
// still untold when the connection ends is told then (TakeUntold).
//
// Only command and reply lines are ever skipped: a client chooses their
// number and length. The lines of logins, transfers and disconnects stay.
//
// The clock comes from outside, so tests drive the periods. Not
// thread-safe: the log hub uses a connection's budget under its own lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/config/clock.h"

namespace ZORAD {

class CLogBudget {
 public:
  // A connection logs at most about 1 MiB of commands and replies a minute.
  // The busiest ordinary client (a mirror fetching small files one after
  // another, some 500 bytes of log each) stays well below it.
  static constexpr uint64_t kBytesPerPeriod = uint64_t{1} << 20;
  static constexpr Tick kPeriodMs = 60000;

  struct Decision {
    bool write = false;          // write the line
    uint64_t skippedBefore = 0;  // first write the line telling these many skips
  };

  explicit CLogBudget(const Clock& clock = SystemClock(), uint64_t bytesPerPeriod = kBytesPerPeriod,
                      Tick periodMs = kPeriodMs);

  // A command or reply line of |bytes| is due now.
  Decision Take(size_t bytes);
  // The skips not told yet (and from now on told): the connection ends.
  uint64_t TakeUntold();

  // The line that tells |skipped| skips: "skipped N command and reply
  // lines: over 1024 KiB of log in 60 s".
  std::string SkippedText(uint64_t skipped) const;

 private:
  const Clock& clock_;
  const uint64_t bytesPerPeriod_;
  const Tick periodMs_;
  bool started_ = false;
  Tick periodStart_ = 0;
  uint64_t used_ = 0;
  bool spent_ = false;  // a line was skipped in this period
  uint64_t skipped_ = 0;
};

}  // namespace ZORAD
