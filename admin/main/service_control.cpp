#include "admin/main/service_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace ZORASRV {

namespace {

constexpr auto kCommandTimeout = std::chrono::seconds(60);

// Waits for |child| until the deadline, then kills it. Its exit status, or
// -1 when it did not end by itself.
int WaitBounded(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) close(pipeEnds[1]);
  if (spawned != 0) {
    if (output) close(pipeEnds[0]);
    return -1;
  }
  if (output) {
    // systemctl's answers are a word or two; the pipe never fills.
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 && output->size() < 4096) output->append(buffer, got);
    close(pipeEnds[0]);
  }
  return WaitBounded(child);
}

void StopEngineService(const CommandRunner& run) { run({"systemctl", "stop", kEngineServiceUnit}, nullptr); }

void SetServiceAutoStart(const CommandRunner& run) {
  std::string state;
  run({"systemctl", "is-enabled", kEngineServiceUnit}, &state);
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  if (state == "enabled") return;
  run({"systemctl", "enable", kEngineServiceUnit}, nullptr);
}

}  // namespace ZORASRV
