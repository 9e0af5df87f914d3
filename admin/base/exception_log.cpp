#include "admin/base/exception_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

#include "admin/base/app_folders.h"
#include "admin/base/own_file.h"
#include "admin/base/program_log_limits.h"

namespace ZORASRV {
namespace {

// Read by the crash handler, so it must never take a lock.
std::atomic<uint64_t> g_untold{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

struct Gate {
  std::mutex mutex;
  std::unique_ptr<platform::log::GatedLog> gated = std::make_unique<platform::log::GatedLog>(kProgramLogLimits);
};

Gate& TheGate() {
  static Gate* gate = new Gate();  // outlives every static destructor that may still log
  return *gate;
}

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S ", &local);
  return std::string(buffer, length);
}

void AppendLine(std::string_view text) {
  EnsureHomeFolder();
  // One write of the whole line, so that a line is never split by another
  // writer of the same file.
  std::string line = LocalTimeStamp();
  line.append(text);
  line.append("\r\n");
  int fd = OpenOwnFileForAppend(ExceptionLogPath().c_str());
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

// Runs |step| on the gate under its lock; nothing escapes.
template <typename Step>
void WithGate(Step step) noexcept {
  try {
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> hold(gate.mutex);
    step(*gate.gated);
    g_untold.store(gate.gated->UntoldLines());
  } catch (...) {
    // Out of memory while composing a line: nothing to report it to.
  }
}

}  // namespace

std::string ExceptionLogPath() { return HomePath("appexception.log"); }

void LogException(const std::exception& error) noexcept {
  WithGate([&](platform::log::GatedLog& gated) { gated.Write(error.what(), {}, AppendLine); });
}

void TellExceptionLogSkips() noexcept {
  WithGate([](platform::log::GatedLog& gated) { gated.TellDue(AppendLine); });
}

void CloseExceptionLog() noexcept {
  WithGate([](platform::log::GatedLog& gated) { gated.TellAll(AppendLine); });
}

uint64_t UntoldExceptionLines() noexcept { return g_untold.load(); }

void SetExceptionLogClockForTesting(platform::log::GatedLog::Clock clock) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> hold(gate.mutex);
  gate.gated =
      std::make_unique<platform::log::GatedLog>(kProgramLogLimits, platform::log::SourceNouns(), std::move(clock));
  g_untold.store(0);
}

}  // namespace ZORASRV
