#include "engine/host/engine_stop.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/service/instance_lock.h"

namespace ZORAD {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

int StopEngineOfHome(const std::string& home, const std::string& lockPath, int waitSeconds) {
  using platform::service::InstanceLock;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  int error = 0;
  std::optional<pid_t> holder = InstanceLock::Holder(lockPath, &error);
  if (error != 0) {
    std::fprintf(stderr, "zoradsvc: cannot read %s: %s\n", lockPath.c_str(), std::strerror(error));
    return 1;
  }
  // An engine that has just taken the lock writes its id a moment later.
  while (holder && *holder == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    holder = InstanceLock::Holder(lockPath, &error);
  }
  if (!holder) {
    std::fprintf(stderr, "zoradsvc: no engine runs on %s\n", home.c_str());
    return 0;
  }
  const pid_t pid = *holder;
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) {
    std::fprintf(stderr, "zoradsvc: cannot stop the engine of %s (process %d): %s\n", home.c_str(),
                 static_cast<int>(pid), pid <= 0 ? "its lock names no process" : std::strerror(errno));
    return 1;
  }
  while (InstanceLock::Holder(lockPath)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "zoradsvc: the engine of %s (process %d) has not ended within %d s of SIGTERM\n",
                   home.c_str(), static_cast<int>(pid), waitSeconds);
      return 1;
    }
    std::this_thread::sleep_for(kPoll);
  }
  std::fprintf(stderr, "zoradsvc: the engine of %s (process %d) has stopped\n", home.c_str(), static_cast<int>(pid));
  return 0;
}

}  // namespace ZORAD
