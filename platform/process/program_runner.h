#pragma once

// Runs an outside program and waits for its end, the safe way:
//  - started as child_spawn.h says: no shell (no PATH search unless the run
//    asks for it), every argument one argv entry exactly as passed, no
//    inherited descriptor, default signal dispositions;
//  - the child leads a process group of its own, so that a time-out kills
//    everything it started (SIGKILL to the group);
//  - the child is always reaped before RunProgram returns.
//
// RunProgram blocks the calling thread until the program ends or its time
// limit passes: call it from a thread that may block (the engine's blocking
// pool), never from an I/O thread. Any number of threads may run programs at
// once; each call waits for its own child only.

#include <cstddef>
#include <string>

#include "platform/process/program_run.h"

namespace platform::process {

enum class ProgramEnd {
  kExited,      // ended by itself; exitCode holds its status
  kSignalled,   // ended by a signal it did not ask for from us; signal holds it
  kTimedOut,    // ran past its time limit and was killed
  kNotStarted,  // could not be started; error holds the errno value
  kLost,        // started, but its end could not be observed
};

struct ProgramResult {
  ProgramEnd end = ProgramEnd::kNotStarted;
  int exitCode = -1;
  int signal = 0;
  int error = 0;

  // Ended by itself with exit code 0.
  bool Succeeded() const { return end == ProgramEnd::kExited && exitCode == 0; }
};

// Starts |run.program| and waits as described above. An argument or a path
// holding a NUL byte is not started (error EINVAL).
ProgramResult RunProgram(const ProgramRun& run);

// The same, with the program's standard output read into |output| (its
// first |maxOutput| bytes; the rest is read and dropped). The output is
// read within the time limit, never past it: a program that keeps its
// output open beyond the limit is killed with its group like one that runs
// past it, and output left open by what it started once it has ended is
// not waited for.
ProgramResult RunProgramReadingOutput(const ProgramRun& run, std::string& output, size_t maxOutput = 65536);

}  // namespace platform::process
