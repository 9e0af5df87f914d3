#include "platform/process/program_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "platform/process/child_spawn.h"

namespace platform::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for |pid| to end through a pidfd: true when it ended before
// |deadline| (not reaped yet), false at the deadline, nullopt when the kernel
// offers no pidfd.
std::optional<bool> AwaitWithPidfd(pid_t pid, Clock::time_point deadline) {
  // The raw system call: the C library's own wrapper is not declared for C++
  // on every release.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return std::nullopt;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30)));
    if (ready > 0) {
      ended = true;
      break;
    }
    if (ready == 0 && Clock::now() >= deadline) break;
    if (ready < 0 && errno != EINTR) break;  // cannot watch: treat as the limit passing
  }
  close(fd);
  return ended;
}

// The same by polling waitpid, for kernels without pidfds; reaps on success.
std::optional<int> AwaitByPolling(pid_t pid, Clock::time_point deadline) {
  milliseconds pause(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return kStatusLost;
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(50));
  }
}

// Waits for the end of |pid| until |deadline|; its wait status, or nullopt
// (not reaped) when the deadline came first.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  if (const auto ended = AwaitWithPidfd(pid, deadline)) {
    if (!*ended) return std::nullopt;
    return ReapBlocking(pid);
  }
  return AwaitByPolling(pid, deadline);
}

ProgramResult FromStatus(int status) {
  ProgramResult result;
  if (status == kStatusLost) {
    result.end = ProgramEnd::kLost;
  } else if (WIFEXITED(status)) {
    result.end = ProgramEnd::kExited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.end = ProgramEnd::kSignalled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

ProgramResult NotStarted(int error) {
  ProgramResult result;
  result.end = ProgramEnd::kNotStarted;
  result.error = error;
  return result;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  pid_t pid = 0;
  if (const int error = SpawnChild(run, ChildGrouping::kOwnProcessGroup, pid)) return NotStarted(error);

  if (run.timeLimit <= milliseconds::zero()) return FromStatus(ReapBlocking(pid));

  if (const auto status = WaitUntil(pid, Clock::now() + run.timeLimit)) return FromStatus(*status);

  // Over time: the child leads its own group, so this reaches whatever it
  // started as well. The zombie leader keeps the group id from being reused
  // until it is reaped below.
  kill(-pid, SIGKILL);
  ReapBlocking(pid);
  ProgramResult result;
  result.end = ProgramEnd::kTimedOut;
  result.signal = SIGKILL;
  return result;
}

}  // namespace platform::process
