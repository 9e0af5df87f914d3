#include "platform/process/program_runner.h"

#include <fcntl.h>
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

// Waits for |pid| until |deadline| (none: as long as it takes) and reaps
// it; past the deadline its group is killed.
ProgramResult AwaitEnd(pid_t pid, std::optional<Clock::time_point> deadline) {
  if (!deadline) return FromStatus(ReapBlocking(pid));

  if (const auto status = WaitUntil(pid, *deadline)) return FromStatus(*status);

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

std::optional<Clock::time_point> DeadlineOf(const ProgramRun& run) {
  if (run.timeLimit <= milliseconds::zero()) return std::nullopt;
  return Clock::now() + run.timeLimit;
}

// Whether |pid| has ended (it is not reaped).
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads |fd| into |output| until its end, |deadline|, or a moment after
// |pid| ended (what it started may hold the pipe open for good).
void ReadOutput(int fd, pid_t pid, std::optional<Clock::time_point> deadline, std::string& output, size_t maxOutput) {
  char buffer[4096];
  bool childEnded = false;
  for (;;) {
    int wait = 50;
    if (deadline) {
      const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return;
      wait = static_cast<int>(std::min<int64_t>(left, wait));
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, childEnded ? 0 : wait);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
      if (got > 0 && output.size() < maxOutput)
        output.append(buffer, std::min(static_cast<size_t>(got), maxOutput - output.size()));
      continue;
    }
    // Nothing more right now: once the child has ended, what was written
    // has been read.
    if (childEnded) return;
    childEnded = Ended(pid);
  }
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  pid_t pid = 0;
  if (const int error = SpawnChild(run, ChildGrouping::kOwnProcessGroup, pid)) return NotStarted(error);
  return AwaitEnd(pid, DeadlineOf(run));
}

ProgramResult RunProgramReadingOutput(const ProgramRun& run, std::string& output, size_t maxOutput) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return NotStarted(errno);
  pid_t pid = 0;
  const std::optional<Clock::time_point> deadline = DeadlineOf(run);
  const int error = SpawnChild(run, ChildGrouping::kOwnProcessGroup, pid, ends[1]);
  close(ends[1]);
  if (error) {
    close(ends[0]);
    return NotStarted(error);
  }
  ReadOutput(ends[0], pid, deadline, output, maxOutput);
  close(ends[0]);
  return AwaitEnd(pid, deadline);
}

}  // namespace platform::process
