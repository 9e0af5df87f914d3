#include "platform/ipc/engine_activation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text/told_words.h"

namespace platform::ipc {

bool NobodyListens(int code) { return code == ENOENT || code == ECONNREFUSED; }

namespace {

// What an engine may write to its standard error before it listens that
// is kept: enough for its reasons, not a flood.
constexpr size_t kMaxErrorOutput = 4096;

// In the forked child: only async-signal-safe calls until exec. |errorFd|:
// the standard error, or -1 for /dev/null.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], int errorFd) {
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(errorFd >= 0 ? errorFd : null, 2);
  }
  ::close_range(3, ~0u, 0);
  ::execv(program, argv);
  ::_exit(127);
}

// Whether process |pid| still runs: an ended one may stay a zombie for a
// while where nobody reaps it.
bool ProcessRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t name = text.rfind(')');
  if (name == std::string::npos || name + 2 >= text.size()) return false;
  const char state = text[name + 2];
  return state != 'Z' && state != 'X';
}

// The engine's error log in |home|.
std::string ErrorLogPath(const std::string& home) {
  std::string path = home.empty() ? std::string(".") : home;
  if (path.back() != '/') path += '/';
  return path + "ftpd.log";
}

// Appends what |fd| holds now (it does not block) to |out|, up to
// kMaxErrorOutput bytes in all.
void ReadAvailable(int fd, std::string& out) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.append(buffer, std::min(static_cast<size_t>(n), kMaxErrorOutput - std::min(out.size(), kMaxErrorOutput)));
  }
}

// |text| without its trailing line breaks and blanks.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

uint64_t FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

// The lines the engine wrote to its error log from |offset| on (its last
// kMaxLines), without their time stamps.
std::string LinesSince(const std::string& path, uint64_t offset) {
  constexpr size_t kMaxLines = 12;
  constexpr size_t kStampLength = 20;  // "YYYY-MM-DD HH:MM:SS "
  // Only the log's end is read: however much the engine wrote, the lines
  // shown are the last few, so a log swollen past kMaxTail costs no more.
  constexpr uint64_t kMaxTail = 64 * 1024;
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const uint64_t size = FileSize(path);
  const bool cut = size > offset + kMaxTail;
  file.seekg(static_cast<std::streamoff>(cut ? size - kMaxTail : offset));
  std::vector<std::string> lines;
  std::string line;
  if (cut) std::getline(file, line);  // the rest of a line begun before
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    if (line.size() > kStampLength && line[4] == '-' && line[kStampLength - 1] == ' ') line.erase(0, kStampLength);
    lines.push_back(line);
  }
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  std::string text;
  for (const std::string& kept : lines) text += (text.empty() ? "" : "\n") + kept;
  return text;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The arguments of process |pid|'s command line.
std::vector<std::string> CommandLine(const std::string& procRoot, const std::string& pid) {
  std::ifstream file(procRoot + "/" + pid + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(file, arg, '\0')) args.push_back(arg);
  return args;
}

// The home folder |args| name, empty when none.
std::string NamedHome(const std::vector<std::string>& args) {
  static constexpr std::string_view kHomeEquals = "--home=";
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--home" && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with(kHomeEquals)) return args[i].substr(kHomeEquals.size());
  }
  return {};
}

}  // namespace

bool EngineProcessRuns(const platform::service::Registration& registration, const std::string& procRoot) {
  const std::string name = BaseName(registration.program);
  if (name.empty()) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> args = CommandLine(procRoot, pid);
    if (args.empty() || BaseName(args[0]) != name) continue;
    const std::string home = NamedHome(args);
    if (home.empty() || WithoutTrailingSlash(home) == WithoutTrailingSlash(registration.home)) return true;
  }
  return false;
}

std::string AutomationSocketPath(const platform::service::Registration& registration) {
  const char* path = std::getenv(kAutomationSocketVariable);
  return (path != nullptr && *path != '\0') ? std::string(path) : registration.socket;
}

bool StartLocalServer(const platform::service::Registration& registration, std::string* error, pid_t* enginePid,
                      int* errorOutput) {
  if (registration.program.empty()) {
    if (error) *error = text::Told(text::ToldWord::kNoEngineProgram);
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
  // the system when it ends; the middle process hands its id back, so that
  // an engine that ends at once is seen to.
  int idPipe[2];
  if (::pipe2(idPipe, O_CLOEXEC) != 0) {
    if (error) *error = text::Told(text::ToldWord::kCannotStartEngine, {{"REASON", std::strerror(errno)}});
    return false;
  }
  int errorPipe[2] = {-1, -1};
  if (errorOutput && ::pipe2(errorPipe, O_CLOEXEC) != 0) errorPipe[0] = errorPipe[1] = -1;
  const auto closeErrorPipe = [&] {
    for (int& fd : errorPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = text::Told(text::ToldWord::kCannotStartEngine, {{"REASON", std::strerror(errno)}});
    ::close(idPipe[0]);
    ::close(idPipe[1]);
    closeErrorPipe();
    return false;
  }
  if (child == 0) {
    const pid_t engine = ::fork();
    if (engine == 0) ExecDetached(argv[0], argv.data(), errorPipe[1]);
    if (engine > 0) (void)!::write(idPipe[1], &engine, sizeof engine);
    ::_exit(engine < 0 ? 1 : 0);
  }
  ::close(idPipe[1]);
  if (errorPipe[1] >= 0) {
    ::close(errorPipe[1]);
    errorPipe[1] = -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t engine = 0;
  if (::read(idPipe[0], &engine, sizeof engine) != static_cast<ssize_t>(sizeof engine)) engine = 0;
  ::close(idPipe[0]);
  if (enginePid) *enginePid = engine;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = text::Told(text::ToldWord::kCannotStartProgram, {{"PROGRAM", registration.program}});
    closeErrorPipe();
    return false;
  }
  if (errorOutput) {
    if (errorPipe[0] >= 0) ::fcntl(errorPipe[0], F_SETFL, ::fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);
    *errorOutput = errorPipe[0];
  }
  return true;
}

StartingEngine::~StartingEngine() {
  if (errorFd_ >= 0) ::close(errorFd_);
}

bool StartingEngine::Start(const platform::service::Registration& registration, std::string* error) {
  if (::access(registration.program.c_str(), X_OK) != 0) {
    if (error) *error = text::Told(text::ToldWord::kCannotRunProgram, {{"PROGRAM", registration.program}});
    return false;
  }
  program_ = registration.program;
  log_ = ErrorLogPath(registration.home);
  logSize_ = FileSize(log_);
  return StartLocalServer(registration, error, &pid_, &errorFd_);
}

bool StartingEngine::Runs() {
  if (errorFd_ >= 0) ReadAvailable(errorFd_, said_);
  if (pid_ <= 0 || ProcessRuns(pid_)) return true;
  // What it wrote before it ended is all there now.
  if (errorFd_ >= 0) ReadAvailable(errorFd_, said_);
  return false;
}

std::string StartingEngine::EndedText() const {
  const std::string said = Trimmed(said_);
  const uint64_t from = FileSize(log_) >= logSize_ ? logSize_ : 0;
  const std::string words = LinesSince(log_, from);
  using text::Told;
  using text::ToldWord;
  std::string told = Told(ToldWord::kEngineEndedAtStart, {{"PROGRAM", program_}});
  if (!said.empty()) told += " " + Told(ToldWord::kEngineSaid) + "\n\n" + said;
  if (!words.empty())
    told += (said.empty() ? " " : "\n\n") + Told(ToldWord::kEngineLogSays, {{"LOG", log_}}) + "\n\n" + words;
  if (said.empty() && words.empty()) told += " " + Told(ToldWord::kEngineLogSaysNothing, {{"LOG", log_}});
  return told;
}

bool ConnectToEngine(AutomationClient& client, std::string_view className,
                     const platform::service::Registration& registration, std::string* error, int startTimeoutMs,
                     bool* engineEnded) {
  if (engineEnded) *engineEnded = false;
  const std::string path = AutomationSocketPath(registration);
  int code = 0;
  if (client.Connect(path, className, error, &code)) return true;
  if (!NobodyListens(code) || !registration.localService.empty()) return false;
  StartingEngine engine;
  if (!engine.Start(registration, error)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
  for (;;) {
    if (client.Connect(path, className, error, &code)) return true;
    if (!NobodyListens(code) || std::chrono::steady_clock::now() >= deadline) return false;
    if (!engine.Runs()) {
      // It will not come: say why in its own words.
      if (engineEnded) *engineEnded = true;
      if (error) *error = engine.EndedText();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool ConnectToEngine(AutomationClient& client, std::string_view className, std::string* error) {
  const std::string path = platform::service::RegistrationPaths::Defaults().file;
  std::string why;
  const std::optional<platform::service::Registration> registration = platform::service::ReadRegistration(path, &why);
  if (!registration) {
    if (error) *error = text::Told(text::ToldWord::kEngineNotRegistered, {{"REASON", why}});
    return false;
  }
  return ConnectToEngine(client, className, *registration, error);
}

}  // namespace platform::ipc
