/*
 * Writes the activity log: each line is stamped with the injected clock's local time, composed
 * into a CLogBatch and appended with one write to an O_APPEND descriptor. Before every line
 * PrepareFor compares the day with nextPeriod_; once past it, Rotate closes the file, renames it
 * inside the folder it was opened in to the first free dated name, restarts the period and reopens
 * by path. An empty path_ means closed on purpose, while fd_ below zero with path_ set means a
 * reopen is still owed. The one process-wide writer is published through an atomic pointer.
 */
#include "engine/log/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/log/log_stamp.h"
#include "platform/files/no_replace_move.h"
#include "platform/files/regular_file.h"
#include "platform/files/write_all.h"

namespace ZORAD {
namespace {

// O_APPEND puts every write at the end of the file; O_CLOEXEC keeps the descriptor out of child
// processes.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr mode_t kFileMode = 0640;
// Rotated names tried for one period before the file is kept as it is.
constexpr int kMaxRotatedNameTries = 1000;

}  // namespace

CActivityLog::CActivityLog(const WallClock& clock, BirthTimeReader birthTime)
    : clock_(clock), birthTime_(std::move(birthTime)) {}

CActivityLog::~CActivityLog() { Close(); }

std::string ActivityLogPath(std::string_view configured) {
  if (!configured.empty() && configured.front() == '/') return std::string(configured);
  return EngineUtil::GetModulePath(configured);
}

void CActivityLog::Open(const std::string& serverName, const std::string& path, int period) {
  std::string failure;
  if (!TryOpen(serverName, path, period, failure)) throw CException();
}

bool CActivityLog::TryOpen(const std::string& /*serverName*/, const std::string& path, int period,
                           std::string& failure) {
  // Closing first clears path_, so a failed open leaves the writer closed rather than still on the
  // old file.
  Close();
  if (!OpenFile(path, failure)) return false;
  path_ = path;
  // period_ must be set before SetPeriodStart, which derives nextPeriod_ from it.
  period_ = period;
  const DateTime now = clock_.LocalNow();
  SetPeriodStart(RecordedPeriodStart().value_or(now));
  // Rotates at once when the recorded period is already over, so a file left from an earlier day
  // is renamed before any new line.
  PrepareFor(now);
  return true;
}

void CActivityLog::SetPeriod(int period) {
  if (period == period_) return;
  period_ = period;
  // The boundary is recomputed from the unchanged start, so switching to a longer period can
  // rotate on the very next line.
  nextPeriod_ = NextPeriodStart(period_, periodStart_);
}

void CActivityLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_ = platform::files::Descriptor();
  path_.clear();
  reopenFailed_ = false;
}

void CActivityLog::WriteLine(std::string_view text) {
  AddLine(line_, text);
  WriteBatch(line_);
}

void CActivityLog::AddLine(CLogBatch& batch, std::string_view text) {
  if (path_.empty()) return;
  const DateTime now = clock_.LocalNow();
  // The stamp uses the same now that decided rotation, so a line always lands in the file of the
  // period its stamp names.
  if (!PrepareFor(now)) return;
  AppendLogStamp(batch.text, now);
  AppendEscapedLogText(batch.text, text, true);
  batch.text.append("\r\n");
  ++batch.lines;
}

void CActivityLog::AddSession(CLogBatch& batch, uint64_t connectionId, uint32_t address, std::string_view user,
                              std::string_view text) {
  if (path_.empty()) return;
  const DateTime now = clock_.LocalNow();
  if (!PrepareFor(now)) return;
  // Network order: the first byte in memory is the first octet.
  unsigned char octet[4];
  // memcpy reads the bytes in memory order, so the octets come out in network order on any host.
  std::memcpy(octet, &address, sizeof octet);
  char head[32];
  const int headLength = std::snprintf(head, sizeof head, "[%08" PRIu64 "] ", connectionId);
  char peer[32];
  const int peerLength = std::snprintf(peer, sizeof peer, "(%u.%u.%u.%u) > ", octet[0], octet[1], octet[2], octet[3]);

  AppendLogStamp(batch.text, now);
  batch.text.append(head, static_cast<size_t>(headLength));
  AppendEscapedLogText(batch.text, user, false);
  batch.text.append(peer, static_cast<size_t>(peerLength));
  AppendEscapedLogText(batch.text, text, true);
  batch.text.append(" \r\n");
  ++batch.lines;
}

void CActivityLog::WriteBatch(CLogBatch& batch) {
  if (!batch.empty()) Append(batch.text);
  // Cleared even when nothing was written, so the caller's batch is ready for the next step.
  batch.clear();
}

bool CActivityLog::PrepareFor(const DateTime& now) {
  if (DateKeyOf(now) >= nextPeriod_) {
    Rotate(now);
  } else if (fd_ < 0) {
    Reopen();
  }
  return fd_ >= 0;
}

void CActivityLog::Rotate(const DateTime& now) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const int error = RenameToFreeRotatedName();
  // A missing file (lost by an earlier failure) has nothing to rotate.
  if (error != 0 && error != ENOENT) {
    ErrorLogFormat("Activity log %s kept unrotated: %s", EscapeLogText(path_).c_str(), std::strerror(error));
  }
  // The period restarts at now whether or not the rename worked, so a failed rename is not tried
  // again on every line.
  SetPeriodStart(now);
  Reopen();
}

bool CActivityLog::OpenFile(const std::string& path, std::string& failure) {
  platform::files::RegularFile opened = platform::files::OpenRegularFile(path, kOpenFlags, kFileMode);
  if (!opened.valid()) {
    failure = opened.FailureText();
    return false;
  }
  fd_ = opened.file.Release();
  folder_ = std::move(opened.place.folder);
  name_ = std::move(opened.place.name);
  return true;
}

int CActivityLog::RenameToFreeRotatedName() {
  // In the folder the file was opened in, whatever its path leads to now.
  if (!folder_.valid()) return ENOENT;
  const std::string rotated = RotatedLogName(period_, periodStart_, name_);
  int error = EEXIST;
  // Only EEXIST moves on to the next suffix; success or any other error ends the loop. With the
  // dated name and its ".1" taken, attempt 2 succeeds.
  for (int attempt = 0; attempt < kMaxRotatedNameTries && error == EEXIST; ++attempt) {
    const std::string target = attempt == 0 ? rotated : rotated + "." + std::to_string(attempt);
    // Never replaces an existing name, so an earlier rotated file or a link standing there is left
    // alone.
    error = platform::files::RenameAtWithoutReplacing(folder_.get(), name_, folder_.get(), target);
  }
  return error;
}

void CActivityLog::Reopen() {
  std::string failure;
  if (OpenFile(path_, failure)) {
    reopenFailed_ = false;
    return;
  }
  // Only the first failure in a row is logged; a successful open or Close resets reopenFailed_.
  if (!reopenFailed_) {
    ErrorLogFormat("Activity log %s cannot be reopened: %s", EscapeLogText(path_).c_str(), failure.c_str());
  }
  reopenFailed_ = true;
}

void CActivityLog::SetPeriodStart(const DateTime& start) {
  periodStart_ = start;
  nextPeriod_ = NextPeriodStart(period_, periodStart_);
}

std::optional<DateTime> CActivityLog::RecordedPeriodStart() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size == 0) return std::nullopt;
  if (birthTime_) {
    if (auto born = birthTime_(fd_)) return born;
  }
  // The writer's descriptor is write-only; the first line is read apart,
  // from the same file.
  const platform::files::Descriptor reader(
      ::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat same {};
  // The reader must be the very file fd_ holds (same device and inode), not whatever now stands at
  // the name.
  if (!reader.valid() || ::fstat(reader.get(), &same) != 0 || same.st_dev != info.st_dev ||
      same.st_ino != info.st_ino)
    return std::nullopt;
  char first[kLogStampLength];
  const ssize_t got = ::pread(reader.get(), first, sizeof first, 0);
  if (got != static_cast<ssize_t>(sizeof first)) return std::nullopt;
  return ParseLogStamp(std::string_view(first, sizeof first));
}

void CActivityLog::Append(std::string_view lines) {
  if (fd_ < 0) return;
  platform::files::WriteAll(fd_, lines);
}

namespace {
std::atomic<CActivityLog*> g_activityLog{nullptr};
}  // namespace

void CreateActivityLog() {
  if (g_activityLog.load() != nullptr) return;
  auto* log = new CActivityLog();
  CActivityLog* expected = nullptr;
  // When two callers race, the loser deletes its own instance, so only one writer is ever
  // published.
  if (!g_activityLog.compare_exchange_strong(expected, log)) delete log;
}

void DeleteActivityLog() { delete g_activityLog.exchange(nullptr); }

CActivityLog* GetActivityLog() { return g_activityLog.load(); }

}  // namespace ZORAD
