#include "engine/host/engine_process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/automation/engine_registration.h"
#include "engine/base/engine_util.h"
#include "engine/host/engine_host.h"
#include "engine/host/engine_options.h"
#include "engine/host/engine_stop.h"
#include "engine/host/foreground_banner.h"
#include "engine/host/process_limits.h"
#include "platform/service/instance_lock.h"
#include "platform/service/service_notify.h"
#include "platform/service/system_log.h"
#include "platform/tls/uses_openssl.h"

namespace ZORAD {
namespace {

std::string ProgramPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("zoradsvc");
}

// The home folder the user named, empty when none.
std::string ExplicitHome(const EngineOptions& options) {
  const char* env = std::getenv("ZORAD_HOME");
  if (options.home.empty() && (env == nullptr || *env == '\0')) return {};
  return EngineUtil::GetModuleDirectory();
}

EngineMode DecideMode(const EngineOptions& options) {
  // A service is a registration with the service mark that systemd started;
  // the same program started any other way is not one.
  const auto paths = platform::service::RegistrationPaths::Defaults();
  if (platform::service::StartedBySystemd() && IsRegisteredAsService(paths.file)) return EngineMode::kService;
  return options.localServer ? EngineMode::kLocalServer : EngineMode::kForeground;
}

int RunEngine(EngineMode mode) {
  if (mode == EngineMode::kService) platform::service::OpenSystemLog("zoradsvc");
  platform::tls::CUsesOpenSSL openssl(true);
  EngineHostConfig config;
  config.mode = mode;
  CEngineHost host(config);
  if (!host.Start()) {
    std::fprintf(stderr, "zoradsvc: the engine did not start; %sftpd.log says why when it can be written\n",
                 EngineUtil::GetModuleDirectory().c_str());
    return 1;
  }
  if (mode == EngineMode::kForeground) std::fputs(ForegroundBanner(DescribeRunningEngine(host)).c_str(), stderr);
  host.WaitForStop();
  host.Stop();
  return 0;
}

int RunEngineProcessSteps(const std::vector<std::string>& args);

}  // namespace

int RunEngineProcess(const std::vector<std::string>& args) {
  try {
    return RunEngineProcessSteps(args);
  } catch (const std::exception& error) {
    // Memory or threads that ran out outside the host's start (which tells
    // ftpd.log itself): the process ends with the start's status and says
    // why where it still can.
    std::fprintf(stderr, "zoradsvc: the engine did not start: %s\n",
                 dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? std::strerror(ENOMEM) : error.what());
    return 1;
  }
}

namespace {

int RunEngineProcessSteps(const std::vector<std::string>& args) {
  EngineOptions options;
  std::string error;
  if (!ParseEngineOptions(args, options, error)) {
    std::fprintf(stderr, "zoradsvc: %s\n%s", error.c_str(), EngineUsage());
    return 2;
  }
  if (options.help || options.version) {
    const std::string defaultHome = EngineUtil::DefaultHomeFolder();
    std::fputs((options.help ? EngineHelp(defaultHome.substr(0, defaultHome.size() - 1)) : EngineVersion()).c_str(),
               stdout);
    return 0;
  }
  if (!options.home.empty()) EngineUtil::SetModuleDirectory(options.home);

  if (options.registration != platform::service::RegistrationSwitch::kNone)
    return RunRegistrationSwitch(options.registration, platform::service::RegistrationPaths::Defaults(),
                                 ProgramPath(), ExplicitHome(options));

  if (options.stop) {
    const std::string home = EngineUtil::GetModuleDirectory();
    return StopEngineOfHome(home.size() > 1 ? home.substr(0, home.size() - 1) : home,
                            EngineUtil::GetModulePath(kInstanceLockName));
  }

  // From here on the engine creates files: its lock, logs, uploads.
  RestrictCreatedFileModes();
  // A client that goes away mid-reply must not end the engine.
  std::signal(SIGPIPE, SIG_IGN);

  platform::service::InstanceLock instance;
  const std::string lockPath = EngineUtil::GetModulePath(kInstanceLockName);
  int lockError = 0;
  std::string lockFailure;
  if (!instance.Acquire(lockPath, &lockError, 0644, &lockFailure)) {
    if (lockError == 0) {
      // Left alone, as designed; said, so that a second engine started by
      // hand does not seem to vanish.
      std::fprintf(stderr, "zoradsvc: another engine already serves %s; this one ends.\n",
                   EngineUtil::GetModuleDirectory().c_str());
      return 0;
    }
    std::fprintf(stderr, "zoradsvc: cannot open %s: %s\n", lockPath.c_str(), lockFailure.c_str());
    return 1;
  }
  // What --stop of this home signals.
  if (!instance.RecordOwnProcess())
    std::fprintf(stderr, "zoradsvc: cannot write the process id into %s: %s\n", lockPath.c_str(), std::strerror(errno));
  RaiseOpenFileLimit();
  KeepFreedMemoryForReuse();
  return RunEngine(DecideMode(options));
}

}  // namespace

}  // namespace ZORAD
