#pragma once

// CEventProgramLauncher: the engine's way of starting event programs, a
// ProgramLauncher (platform/process/program_launcher.h) with the engine's
// bounds, reporting to the error log "ftpd.log":
//  - at most kMaxRunning event programs run at once; up to kMaxWaiting more
//    wait for their turn in the order their events happened;
//  - an event whose program finds the queue full is dropped, with the line
//      event TYPE: program "PROGRAM" dropped, too many event programs
//  - a program that cannot be started (missing, not executable, no memory)
//    gives the line
//      event TYPE: program "PROGRAM" not started: REASON
// Starting never blocks the calling thread: the launcher's own thread
// starts the programs and reaps them when they end.
//
// Thread-safe.

#include <memory>
#include <string_view>

#include "engine/events/event_program_starter.h"
#include "platform/process/program_launcher.h"

namespace ZORAD {

class CEventProgramLauncher final : public IEventProgramStarter {
 public:
  static constexpr size_t kMaxRunning = 16;
  static constexpr size_t kMaxWaiting = 256;

  // Throws std::system_error when the launcher's thread cannot be made.
  explicit CEventProgramLauncher(platform::process::ProgramLauncher::Limits limits = {kMaxRunning, kMaxWaiting});
  // Starts what still waits; running programs are not waited for.
  ~CEventProgramLauncher() override;

  void Start(platform::process::ProgramRun run, std::string_view eventName) override;

  // For tests: see ProgramLauncher::WaitIdle.
  bool WaitIdle(std::chrono::milliseconds timeout) const { return launcher_.WaitIdle(timeout); }

 private:
  platform::process::ProgramLauncher launcher_;
};

}  // namespace ZORAD
