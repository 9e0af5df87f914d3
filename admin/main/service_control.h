#pragma once

// The engine's systemd service as /uninstall stops it, before any window
// exists: systemctl on the unit ostrel-ftp-server.service, without a shell,
// waited for within its time limit; a failure is not reported (a machine
// without systemd or without the service simply keeps its state). The
// window makes the service start with the system without waiting
// (service_auto_start.h).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ZORASRV {

inline constexpr char kEngineServiceUnit[] = "ostrel-ftp-server.service";

// Runs a program (argv[0] looked up in PATH) and returns its exit status,
// -1 when it could not be run; its standard output goes to |output| when
// given, else to /dev/null like its standard error.
using CommandRunner = std::function<int(const std::vector<std::string>& argv, std::string* output)>;

// How long a systemctl step may take, its output included.
inline constexpr std::chrono::milliseconds kCommandTimeLimit{60000};

// The runner that starts real programs: no shell, argv[0] looked up in
// PATH, the output read within the time limit (platform/process), and the
// program killed with everything it started at the limit. Nothing it does
// holds the caller longer than |limit|.
int RunCommandWithin(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds limit);
// The same within kCommandTimeLimit.
int RunCommand(const std::vector<std::string>& argv, std::string* output);

// "systemctl stop ostrel-ftp-server.service".
void StopEngineService(const CommandRunner& run = RunCommand);

}  // namespace ZORASRV
