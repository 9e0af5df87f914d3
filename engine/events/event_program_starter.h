#pragma once

// IEventProgramStarter: how the event manager hands over the programs an
// event starts. The engine's starter is CEventProgramLauncher
// (event_program_launcher.h); tests give a recorder.

#include <string_view>

#include "platform/process/program_run.h"

namespace ZORAD {

class IEventProgramStarter {
 public:
  virtual ~IEventProgramStarter() = default;
  // Starts |run| for an event of type |eventName| without waiting for it.
  // Called on I/O and timer threads, so it must never block. It reports its
  // own failures; the caller learns nothing of them.
  virtual void Start(platform::process::ProgramRun run, std::string_view eventName) = 0;
};

}  // namespace ZORAD
