#include "platform/process/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform::process {
namespace {

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attrOk_ = posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
    if (attrOk_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or an errno value.
  int Prepare(ChildGrouping grouping, int stdoutFd) {
    if (!attrOk_ || !actionsOk_) return ENOMEM;
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    // The C library makes the session before it would set the group, and a
    // session leader cannot change its group: the two flags never go
    // together (a new session is a new group anyway).
    const short grouping_flag = grouping == ChildGrouping::kOwnSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    int error = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | grouping_flag);
    if (error == 0) error = posix_spawnattr_setsigmask(&attr_, &empty);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attr_, &all);
    if (error == 0 && grouping == ChildGrouping::kOwnProcessGroup) error = posix_spawnattr_setpgroup(&attr_, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd < 0) {
      if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    } else {
      if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, stdoutFd, 1);
      if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return error;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attrOk_ = false;
  bool actionsOk_ = false;
};

}  // namespace

int SpawnChild(const ProgramRun& run, ChildGrouping grouping, pid_t& pid, int stdoutFd) {
  if (run.program.empty() || HasNul(run.program) ||
      std::any_of(run.arguments.begin(), run.arguments.end(), HasNul)) {
    return EINVAL;
  }

  std::vector<char*> argv;
  argv.reserve(run.arguments.size() + 2);
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const auto& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (const int error = setup.Prepare(grouping, stdoutFd)) return error;
  // Neither call hands a file the kernel refuses (a script without "#!") to
  // a shell; posix_spawnp searches PATH only for a name without '/'.
  if (run.searchPath) {
    return posix_spawnp(&pid, run.program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  }
  return posix_spawn(&pid, run.program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
}

int ReapBlocking(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return kStatusLost;
  }
}

}  // namespace platform::process
