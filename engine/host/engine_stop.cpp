#include "engine/host/engine_stop.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/service/instance_lock.h"

namespace ZORAD {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

// Whether |pid| has ended: gone, or a zombie its parent has not reaped.
bool ProcessEnded(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The state follows the command name, which is in parentheses and may
  // hold anything: look after its last ')'.
  const size_t name = text.rfind(')');
  if (name == std::string::npos || name + 2 >= text.size()) return !stat;
  const char state = text[name + 2];
  return state == 'Z' || state == 'X';
}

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
  // The lock goes once the orderly stop is done; the process ends a moment
  // later (its last clean-up), and is waited for too.
  while (InstanceLock::Holder(lockPath) || !ProcessEnded(pid)) {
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
