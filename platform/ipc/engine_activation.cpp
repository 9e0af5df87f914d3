#include "platform/ipc/engine_activation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::ipc {

namespace {

bool NobodyListens(int code) { return code == ENOENT || code == ECONNREFUSED; }

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecDetached(const char* program, char* const argv[]) {
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::close_range(3, ~0u, 0);
  ::execv(program, argv);
  ::_exit(127);
}

}  // namespace

std::string AutomationSocketPath(const platform::service::Registration& registration) {
  const char* path = std::getenv(kAutomationSocketVariable);
  return (path != nullptr && *path != '\0') ? std::string(path) : registration.socket;
}

bool StartLocalServer(const platform::service::Registration& registration, std::string* error) {
  if (registration.program.empty()) {
    if (error) *error = "the registration names no engine program";
    return false;
  }
  // Everything the child needs is made before fork.
  std::vector<std::string> args = {registration.program};
  if (!registration.home.empty()) {
    args.push_back("--home");
    args.push_back(registration.home);
  }
  args.push_back("--local-server");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Fork twice so that the engine is nobody's child here and is reaped by
  // the system when it ends.
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::string("cannot start the engine: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    const pid_t engine = ::fork();
    if (engine == 0) ExecDetached(argv[0], argv.data());
    ::_exit(engine < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "cannot start the engine program " + registration.program;
    return false;
  }
  return true;
}

bool ConnectToEngine(AutomationClient& client, std::string_view className,
                     const platform::service::Registration& registration, std::string* error, int startTimeoutMs) {
  const std::string path = AutomationSocketPath(registration);
  int code = 0;
  if (client.Connect(path, className, error, &code)) return true;
  if (!NobodyListens(code) || !registration.localService.empty()) return false;
  if (::access(registration.program.c_str(), X_OK) != 0) {
    if (error) *error = "the engine program " + registration.program + " cannot be run";
    return false;
  }
  if (!StartLocalServer(registration, error)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
  for (;;) {
    if (client.Connect(path, className, error, &code)) return true;
    if (!NobodyListens(code) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool ConnectToEngine(AutomationClient& client, std::string_view className, std::string* error) {
  const std::string path = platform::service::RegistrationPaths::Defaults().file;
  const std::optional<platform::service::Registration> registration = platform::service::ReadRegistration(path);
  if (!registration) {
    if (error) *error = "the engine is not registered (" + path + ")";
    return false;
  }
  return ConnectToEngine(client, className, *registration, error);
}

}  // namespace platform::ipc
