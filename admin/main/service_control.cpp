/*
 * Runs systemctl for the engine's unit through the platform process runner, without a shell and
 * bounded by a time limit, turning each outcome into an exit status or -1; RunCommand applies the
 * default limit.
 */
#include "admin/main/service_control.h"

#include "platform/process/program_runner.h"

namespace ZORASRV {

namespace {

// systemctl's answers are a word or two.
constexpr size_t kMaxOutput = 4096;

}  // namespace

int RunCommandWithin(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds limit) {
  // An empty argv names no program, so -1 comes back without starting anything.
  if (argv.empty()) return -1;
  platform::process::ProgramRun run;
  run.program = argv.front();
  run.arguments.assign(argv.begin() + 1, argv.end());
  run.timeLimit = limit;
  run.searchPath = true;
  const platform::process::ProgramResult result =
      output ? platform::process::RunProgramReadingOutput(run, *output, kMaxOutput)
             : platform::process::RunProgram(run);
  // Only a normal exit gives its status; any other end, such as reaching the time limit, gives -1.
  return result.end == platform::process::ProgramEnd::kExited ? result.exitCode : -1;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  return RunCommandWithin(argv, output, kCommandTimeLimit);
}

void StopEngineService(const CommandRunner& run) { run({"systemctl", "stop", kEngineServiceUnit}, nullptr); }

}  // namespace ZORASRV
