/*
 * Sorts errno values into kinds of machine shortage, builds the reply a request gets for one, and
 * writes rate-limited log lines about them. TellShortage classifies the error, then uses one Told
 * slot per kind, shared by all threads. The first caller after the period wins a compare-exchange
 * on its time and writes the line. Other callers only count, and the winner drains that count into
 * its line.
 */
#include "engine/config/shortage.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/base/log_writer.h"
#include "engine/config/reply.h"

namespace ZORAD {

// Every errno not listed, 0 included, is kNone, which makes ShortageReply empty and TellShortage
// silent.
Shortage ShortageOf(int error) {
  switch (error) {
    case ENOSPC: return Shortage::kDisk;
    case EDQUOT:
    case EFBIG: return Shortage::kQuota;
    case EMFILE:
    case ENFILE: return Shortage::kDescriptors;
    case ENOMEM:
    case ENOBUFS: return Shortage::kMemory;
    default: return Shortage::kNone;
  }
}

std::string SystemErrorText(int error) {
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

namespace {

// At most one line per kind in each 60 000 ms.
constexpr int64_t kTellPeriodMs = 60000;

// lastMs of INT64_MIN means this kind was never told; untold counts the calls held back since its
// last line.
struct Told {
  std::atomic<int64_t> lastMs{INT64_MIN};
  std::atomic<uint64_t> untold{0};
};

// Indexed by the enumerator's value, so the array needs one slot per Shortage value.
Told& ToldOf(Shortage kind) {
  static Told told[5];
  return told[static_cast<size_t>(kind)];
}

// A steady clock, so a change of the wall clock neither repeats nor silences a line.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What ran short, and the limit the engine met.
std::string KindText(Shortage kind, int error) {
  switch (kind) {
    case Shortage::kDisk: return "disk full";
    case Shortage::kQuota: return "file system quota reached";
    case Shortage::kMemory: return "out of memory";
    case Shortage::kDescriptors: break;
    case Shortage::kNone: return {};
  }
  // ENFILE is the system-wide table, so the process's own limit says nothing about it.
  if (error == ENFILE) return "out of descriptors";
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "out of descriptors";
  return "out of descriptors (this process may have " + std::to_string(limit.rlim_cur) + " files open)";
}

}  // namespace

void TellShortage(const std::string& what, int error) noexcept {
  const Shortage kind = ShortageOf(error);
  if (kind == Shortage::kNone) return;
  Told& told = ToldOf(kind);
  const int64_t now = NowMs();
  int64_t last = told.lastMs.load();
  // With a line at 10 000 ms, a call at 69 999 ms (59 999 apart) is only counted; one at 70 000 ms
  // may tell.
  if (last != INT64_MIN && now - last < kTellPeriodMs) {
    ++told.untold;
    return;
  }
  // Of several threads that passed the check, only the one whose exchange succeeds logs.
  if (!told.lastMs.compare_exchange_strong(last, now)) {
    ++told.untold;
    return;
  }
  const uint64_t more = told.untold.exchange(0);
  try {
    std::string line = KindText(kind, error) + ": " + what + ": " + SystemErrorText(error);
    if (more != 0) line += "; " + std::to_string(more) + " more since the last such line";
    ErrorLogLine(line);
  } catch (...) {
    ErrorLogLine("out of memory: a shortage could not be told in full");
  }
}

std::string ShortageReply(int error) {
  ReplyCode code = ReplyCode::kLocalError;
  switch (ShortageOf(error)) {
    case Shortage::kNone: return {};
    case Shortage::kDisk: code = ReplyCode::kInsufficientStorage; break;
    case Shortage::kQuota: code = ReplyCode::kStorageExceeded; break;
    case Shortage::kDescriptors:
    // Descriptors and memory keep kLocalError.
    case Shortage::kMemory: break;
  }
  return Reply(code, SystemErrorText(error) + ".");
}

}  // namespace ZORAD
