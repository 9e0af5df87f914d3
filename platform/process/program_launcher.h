#pragma once

// ProgramLauncher starts programs without waiting for them, for work whose
// result nobody reads (the engine's event actions), and keeps that safe:
//  - Launch only queues the run and returns at once, so an I/O thread may
//    call it. The launcher's one thread starts queued programs as
//    child_spawn.h says (no shell, no inherited descriptor, default signal
//    dispositions), each in a session of its own, and reaps every child as
//    soon as it ends: no child is left a zombie while the launcher lives.
//  - At most |maxRunning| of its programs run at once. Further runs wait,
//    first in first out, up to |maxWaiting| of them; a run beyond that is
//    refused (Launch answers false and nothing is kept), so a flood of
//    events can neither fork the machine to death nor grow memory without
//    bound.
//  - A program that cannot be started is handed to the failure handler, on
//    the launcher's thread, with its errno value. Nothing looks at how a
//    started program ends, and nothing kills it (|timeLimit| is not used).
//  - Destruction starts every run that still waits (then without the
//    running bound, so that no accepted run is lost) and ends the thread.
//    Programs still running are not waited for; they are reaped by the
//    system once this process has ended.
//
// Thread-safe. Not copyable.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/program_run.h"

namespace platform::process {

class ProgramLauncher {
 public:
  struct Limits {
    size_t maxRunning = 16;
    size_t maxWaiting = 256;
  };
  // (the run, its label as given to Launch, the errno value)
  using FailureHandler = std::function<void(const ProgramRun&, const std::string&, int)>;

  // Starts the launcher's thread. Throws std::system_error when the thread
  // or its wake-up descriptor cannot be made. |on_failure| may be empty.
  ProgramLauncher(Limits limits, FailureHandler on_failure);
  ~ProgramLauncher();
  ProgramLauncher(const ProgramLauncher&) = delete;
  ProgramLauncher& operator=(const ProgramLauncher&) = delete;

  // Queues |run| (|label| names it in failure reports). False when
  // |maxWaiting| runs wait already or the launcher is being destroyed.
  bool Launch(ProgramRun run, std::string label = {});

  // Blocks until nothing waits and none of its programs runs, or until
  // |timeout| passes; true when idle. For tests and orderly waits.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

  // Programs started (or being started) and not yet reaped.
  size_t RunningForTesting() const;
  size_t WaitingForTesting() const;

 private:
  struct Pending {
    ProgramRun run;
    std::string label;
  };
  struct Child {
    pid_t pid;
    int pidfd;  // -1 when the kernel gave none; such a child is polled
  };

  void Loop();
  // Starts waiting runs while the bound allows (any number once stopping).
  void StartWaiting();
  void Start(Pending pending);
  // Sleeps until a child ends, a run is queued or the launcher stops.
  void Sleep();
  void ReapEnded();
  void ChildGone();  // called with mutex_ not held
  bool IdleLocked() const { return waiting_.empty() && running_ == 0; }

  const Limits limits_;
  const FailureHandler onFailure_;
  int wakeFd_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::deque<Pending> waiting_;
  size_t running_ = 0;
  bool stopping_ = false;

  std::vector<Child> children_;  // the launcher's thread only
  std::thread thread_;
};

}  // namespace platform::process
