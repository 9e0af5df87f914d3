/*
 * Writes the activity log as appends to one file descriptor. WriteLine and WriteSession each build
 * a whole line behind LocalStamp and hand it to Append, which drops it while no file is open. A
 * process-wide writer sits behind an atomic pointer that CreateActivityLog sets and
 * DeleteActivityLog clears.
 */
#include "engine/server/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace ZORAD {
namespace {

// Gives local time as "YYYY-MM-DD hh:mm:ss " with a trailing space, so callers append their text
// directly after it.
std::string LocalStamp() {
  time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u ", local.tm_year + 1900u,
                local.tm_mon + 1u, static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
  return buf;
}

}  // namespace

CActivityLog::~CActivityLog() { Close(); }

void CActivityLog::Open(const std::string& /*serverName*/, const std::string& path) {
  Close();
  // O_APPEND puts every write at the end of the file, so existing lines are kept; the 0640 mode
  // applies only when the file is created.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  // When open fails it returns -1, so fd_ already marks the writer closed when the exception
  // leaves.
  if (fd_ < 0) throw CException();
}

void CActivityLog::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void CActivityLog::WriteLine(std::string_view text) {
  std::string line = LocalStamp();
  line.append(text);
  line.append("\r\n");
  Append(line);
}

void CActivityLog::WriteSession(uint64_t connectionId, uint32_t address, std::string_view user,
                                std::string_view text) {
  // Network order: the first byte in memory is the first octet.
  const auto* octet = reinterpret_cast<const unsigned char*>(&address);
  char head[64];
  // %08 pads to eight digits but never truncates: 1 gives "[00000001] " and 123456789 gives
  // "[123456789] ".
  std::snprintf(head, sizeof head, "[%08" PRIu64 "] ", connectionId);
  char peer[32];
  std::snprintf(peer, sizeof peer, "(%u.%u.%u.%u) > ", octet[0], octet[1], octet[2], octet[3]);
  std::string line = LocalStamp();
  line.append(head).append(user).append(peer).append(text).append(" \r\n");
  Append(line);
}

void CActivityLog::Append(const std::string& line) {
  if (fd_ < 0) return;
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // A write interrupted by a signal is retried. Any other error, or a write of zero bytes, drops
    // the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

namespace {
std::atomic<CActivityLog*> g_activityLog{nullptr};
}  // namespace

void CreateActivityLog() {
  if (g_activityLog.load() != nullptr) return;
  auto* log = new CActivityLog();
  CActivityLog* expected = nullptr;
  // When two callers race, the one that loses deletes only its own writer, so both see the same
  // one.
  if (!g_activityLog.compare_exchange_strong(expected, log)) delete log;
}

void DeleteActivityLog() { delete g_activityLog.exchange(nullptr); }

CActivityLog* GetActivityLog() { return g_activityLog.load(); }

}  // namespace ZORAD
