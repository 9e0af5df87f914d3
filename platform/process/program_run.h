#pragma once

// ProgramRun: what to start when the engine runs an outside program, shared
// by the runner that waits for its end (program_runner.h) and the launcher
// that does not (program_launcher.h).

#include <chrono>
#include <string>
#include <vector>

namespace platform::process {

struct ProgramRun {
  // Path of the program file; executed as is.
  std::string program;
  // argv[1] onwards, each passed as exactly one argument.
  std::vector<std::string> arguments;
  // RunProgram kills the program once this much time has passed; zero or
  // less waits without a limit. The launcher never kills what it started.
  std::chrono::milliseconds timeLimit{0};
  // When set, a program name without '/' is looked up in the directories of
  // PATH, as a shell would find it (no shell is involved all the same).
  bool searchPath = false;
};

}  // namespace platform::process
