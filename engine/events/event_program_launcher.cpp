/*
 * Adapts ProgramLauncher to the event starter interface. The launcher gets the engine's limits and
 * LogNotStarted as its callback for programs that cannot be started. Start logs a dropped line
 * when Launch refuses the run.
 */
#include "engine/events/event_program_launcher.h"

#include <string>
#include <system_error>

#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"

namespace ZORAD {
namespace {

// |error| is read as a std::generic_category code to give the reason text.
void LogNotStarted(const platform::process::ProgramRun& run, const std::string& eventName, int error) {
  ErrorLogFormat("event %s: program \"%s\" not started: %s", eventName.c_str(), EscapeLogText(run.program).c_str(),
                 std::generic_category().message(error).c_str());
}

}  // namespace

CEventProgramLauncher::CEventProgramLauncher(platform::process::ProgramLauncher::Limits limits)
    : launcher_(limits, LogNotStarted) {}

CEventProgramLauncher::~CEventProgramLauncher() = default;

void CEventProgramLauncher::Start(platform::process::ProgramRun run, std::string_view eventName) {
  // The program is copied first because |run| is moved into Launch and is not read after that.
  const std::string program = run.program;
  if (!launcher_.Launch(std::move(run), std::string(eventName))) {
    ErrorLogFormat("event %.*s: program \"%s\" dropped, too many event programs", static_cast<int>(eventName.size()),
                   eventName.data(), EscapeLogText(program).c_str());
  }
}

}  // namespace ZORAD
