#include "engine/host/engine_stop.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/files/resolved_access.h"
#include "platform/service/instance_lock.h"

namespace ZORAD {
namespace {

using platform::service::InstanceLock;

// The name of the program file the process |pid| runs ("self" for this
// one), without its folder; empty when it cannot be read.
std::string ProgramName(const std::string& pid) {
  char path[4096];
  const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), path, sizeof path - 1);
  if (n <= 0) return {};
  std::string name(path, static_cast<size_t>(n));
  // A program file replaced since it started (an upgrade) reads so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name.substr(name.rfind('/') + 1);
}

// Why the process |pid| is not the engine of the home whose lock is
// |lock|, or empty when it is: it holds that very lock file open and runs
// an engine's program file.
std::string NotTheEngineReason(pid_t pid, const struct stat& lock) {
  if (!InstanceLock::HoldsOpen(pid, lock.st_dev, lock.st_ino)) return "it does not hold the home's lock";
  const std::string name = ProgramName(std::to_string(pid));
  if (name.empty() || name != ProgramName("self")) return "it runs " + (name.empty() ? "an unknown program" : name);
  return {};
}

// A descriptor of the process |pid| itself (pidfd_open(2)): a signal sent
// through it reaches that process or none, whatever has its number by then.
platform::files::Descriptor OpenProcess(pid_t pid) {
  return platform::files::Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool Signal(const platform::files::Descriptor& process, int signal) {
  return ::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0;
}

// Waits until the process ends (its descriptor reads as ready then), or
// |deadline|; true when it has ended.
bool WaitForEnd(const platform::files::Descriptor& process, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{process.get(), POLLIN, 0};
    const int got = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (got > 0) return true;
    if (got == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int StopEngineOfHome(const std::string& home, const std::string& lockPath, int waitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  std::string why;
  const std::optional<pid_t> holder = InstanceLock::Holder(lockPath, &why);
  if (!why.empty()) {
    std::fprintf(stderr, "zoradsvc: cannot look at %s: %s\n", lockPath.c_str(), why.c_str());
    return 1;
  }
  if (!holder) {
    std::fprintf(stderr, "zoradsvc: no engine runs on %s\n", home.c_str());
    return 0;
  }
  const pid_t pid = *holder;
  const platform::files::Descriptor process = OpenProcess(pid);
  if (!process.valid() && errno == ESRCH) {
    std::fprintf(stderr, "zoradsvc: no engine runs on %s\n", home.c_str());
    return 0;
  }
  struct stat lock {};
  // Judged once the process is held by its descriptor: a number handed on
  // since is not the process that is signalled.
  std::string reason = !process.valid() ? std::string(std::strerror(errno))
                       : ::lstat(lockPath.c_str(), &lock) != 0 ? std::string(std::strerror(errno))
                                                                : NotTheEngineReason(pid, lock);
  if (reason.empty() && !Signal(process, SIGTERM)) reason = std::strerror(errno);
  if (!reason.empty()) {
    std::fprintf(stderr, "zoradsvc: cannot stop the engine of %s (process %d): %s\n", home.c_str(),
                 static_cast<int>(pid), reason.c_str());
    return 1;
  }
  if (!WaitForEnd(process, deadline)) {
    std::fprintf(stderr, "zoradsvc: the engine of %s (process %d) has not ended within %d s of SIGTERM\n",
                 home.c_str(), static_cast<int>(pid), waitSeconds);
    return 1;
  }
  std::fprintf(stderr, "zoradsvc: the engine of %s (process %d) has stopped\n", home.c_str(), static_cast<int>(pid));
  return 0;
}

}  // namespace ZORAD
