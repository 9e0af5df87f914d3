#include "platform/process/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

extern char** environ;

namespace platform::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or an errno value.
  int Prepare() {
    if (!attr_ok_ || !actions_ok_) return ENOMEM;
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    int error = posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (error == 0) error = posix_spawnattr_setsigmask(&attr_, &empty);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attr_, &all);
    if (error == 0) error = posix_spawnattr_setpgroup(&attr_, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return error;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// A wait status that no real child produces: the end could not be observed
// (the child was reaped by someone else).
constexpr int kStatusLost = -1;

// Reaps |pid|, waiting as long as it takes; the wait status.
int ReapBlocking(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return kStatusLost;
  }
}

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
    result.exit_code = WEXITSTATUS(status);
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
  if (run.program.empty() || HasNul(run.program) ||
      std::any_of(run.arguments.begin(), run.arguments.end(), HasNul)) {
    return NotStarted(EINVAL);
  }

  std::vector<char*> argv;
  argv.reserve(run.arguments.size() + 2);
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const auto& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (const int error = setup.Prepare()) return NotStarted(error);

  pid_t pid = 0;
  if (const int error =
          posix_spawn(&pid, run.program.c_str(), setup.actions(), setup.attr(), argv.data(), environ)) {
    return NotStarted(error);
  }

  if (run.time_limit <= milliseconds::zero()) return FromStatus(ReapBlocking(pid));

  if (const auto status = WaitUntil(pid, Clock::now() + run.time_limit)) return FromStatus(*status);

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
