/*
 * Every line passes through a GatedLog that enforces the per-source and whole-log allowances. Each
 * line it lets through is stamped, forced to valid UTF-8 and appended with one write under the
 * writer's mutex. When building a line throws, a fixed stack buffer writes a cruder line instead,
 * at most one a second, and counts the rest. An atomic pointer holds the global writer that the
 * free functions use.
 */
#include "engine/base/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files/regular_file.h"
#include "platform/files/write_all.h"
#include "platform/text/visible_text.h"

namespace ZORAD {
namespace {

constexpr size_t kStampSize = 20;       // "YYYY-MM-DD hh:mm:ss "
constexpr size_t kMaxFormatted = 512;   // ErrorLogFormat cuts its text here

// This is null before CreateErrorLog and after DeleteErrorLog; callers load it without taking a
// lock.
std::atomic<CLogWriter*> g_errorLog{nullptr};

// Writes the stamp of |now| into |buf| (kStampSize bytes and a NUL).
void FormatStamp(time_t now, char (&buf)[32]) {
  // localtime_r fills this local struct, not a buffer shared between threads, so concurrent
  // writers do not clash.
  struct tm local;
  ::localtime_r(&now, &local);
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u ", local.tm_year + 1900u,
                local.tm_mon + 1u, static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
}

std::string LocalStamp() {
  char buf[32];
  FormatStamp(::time(nullptr), buf);
  // Only the 20 stamp bytes are taken, trailing space included.
  return std::string(buf, kStampSize);
}

}  // namespace

const platform::log::LineGateLimits CLogWriter::kLimits = {
    .sourceBurst = 32 * 1024,
    .sourcePerMinute = 8 * 1024,
    .logBurst = 512 * 1024,
    .logPerMinute = 128 * 1024,
    .maxSources = 1024,
};

CLogWriter::CLogWriter(platform::log::GatedLog::Clock clock) : gated_(kLimits, {}, std::move(clock)) {}

CLogWriter::~CLogWriter() { Close(); }

int CLogWriter::Open(const std::string& path, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any file already open is closed first, so Open also reopens.
  if (fd_ >= 0) ::close(fd_);
  platform::files::RegularFile opened = platform::files::OpenRegularFile(
      path, O_WRONLY | O_CREAT | O_APPEND, 0640, platform::files::PathWalk::kHomeFile);
  if (!opened.valid() && why != nullptr) *why = opened.FailureText();
  fd_ = opened.file.Release();
  return opened.error;
}

int CLogWriter::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return 1;
  // Pending skip counts are written into the file before the descriptor goes.
  gated_.TellAll([this](std::string_view told) { AppendLocked(told); });
  ::close(fd_);
  fd_ = -1;
  return 0;
}

void CLogWriter::WriteLine(std::string_view text, const platform::log::LineOrigin& origin) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return;
  try {
    // A count left by AppendWithoutMemoryLocked is told first, ahead of the line that shows memory
    // can be had again.
    if (unallocatedSkipped_ != 0) {
      AppendLocked("skipped " + std::to_string(unallocatedSkipped_) + " lines: memory ran out while they were written");
      unallocatedSkipped_ = 0;
    }
    gated_.Write(text, origin, [this](std::string_view line) { AppendLocked(line); });
  } catch (...) {
    AppendWithoutMemoryLocked(text);
  }
}

void CLogWriter::AppendWithoutMemoryLocked(std::string_view text) noexcept {
  const time_t now = ::time(nullptr);
  // Only the first such line in a given second is written; later ones that second are counted for
  // WriteLine to tell.
  if (static_cast<long>(now) == lastUnallocatedSecond_) {
    ++unallocatedSkipped_;
    return;
  }
  lastUnallocatedSecond_ = static_cast<long>(now);
  // This buffer holds the 20-byte stamp, at most 512 text bytes and CR LF, so the loop never runs
  // past it.
  char line[kStampSize + kMaxFormatted + 3];
  char stamp[32];
  FormatStamp(now, stamp);
  std::memcpy(line, stamp, kStampSize);
  size_t length = kStampSize;
  // Bytes that would need an escape become '?': no room to make one.
  for (const char c : text.substr(0, kMaxFormatted)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and up become '?' as well, UTF-8 included, since nothing here checks sequences.
    line[length++] = byte < 0x20 || byte >= 0x7F ? '?' : c;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  platform::files::WriteAll(fd_, std::string_view(line, length));
}

void CLogWriter::TellDueSkips() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return;
  // Only the skips the gate holds as due are written; the rest wait for a later call or for Close.
  gated_.TellDue([this](std::string_view told) { AppendLocked(told); });
}

void CLogWriter::AppendLocked(std::string_view text) {
  // Stamp, text and line end go in one append, so they always stand
  // together.
  std::string line = LocalStamp();
  // Whatever its writer escaped, no byte that is no UTF-8 reaches the file.
  platform::text::AppendValidUtf8(line, text);
  line.append("\r\n");
  // A full disk loses the line; nothing else can be done.
  platform::files::WriteAll(fd_, line);
}

// Two threads racing here may each build a writer; compare_exchange installs one, and the loser
// deletes its own.
void CreateErrorLog() {
  if (g_errorLog.load()) return;
  CLogWriter* fresh = new CLogWriter();
  CLogWriter* expected = nullptr;
  if (!g_errorLog.compare_exchange_strong(expected, fresh)) delete fresh;
}

// exchange clears the pointer before the delete, so later loads see null.
void DeleteErrorLog() { delete g_errorLog.exchange(nullptr); }

CLogWriter* GetErrorLog() { return g_errorLog.load(); }

void ErrorLogLine(std::string_view text, const platform::log::LineOrigin& origin) noexcept {
  if (CLogWriter* log = g_errorLog.load()) log->WriteLine(text, origin);
}

void TellErrorLogSkips() {
  if (CLogWriter* log = g_errorLog.load()) log->TellDueSkips();
}

void ErrorLogFormat(const char* format, ...) noexcept {
  CLogWriter* log = g_errorLog.load();
  if (!log) return;
  char text[kMaxFormatted + 1];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full length it wanted, so n above 512 means the text was cut, and the
  // min keeps the view inside the buffer.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A negative result is an encoding failure; nothing is logged.
  if (n < 0) return;
  log->WriteLine(std::string_view(text, std::min(static_cast<size_t>(n), kMaxFormatted)));
}

}  // namespace ZORAD
