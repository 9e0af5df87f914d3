#pragma once

// Starting a child process the safe way, the one place both the runner
// (which waits) and the launcher (which does not) start programs:
//  - no shell: the program file is executed directly, argv[0] is the program
//    as given and every argument arrives as one argv entry exactly as passed
//    (blanks, quotes, a leading '-' or shell characters mean nothing);
//  - the child inherits no descriptor: 0, 1 and 2 are /dev/null (1 may be
//    a pipe the caller reads), everything from 3 up is closed;
//  - the child starts with an empty signal mask and default dispositions
//    (the engine ignores SIGPIPE; its children must not inherit that);
//  - the child leads a process group of its own, or a session of its own.
//
// The caller reaps the child.

#include <sys/types.h>

#include "platform/process/program_run.h"

namespace platform::process {

enum class ChildGrouping {
  // setpgid(0, 0): one kill(-pid) reaches everything the child started.
  kOwnProcessGroup,
  // setsid(): a new session (and group), detached from any terminal, so
  // nothing aimed at the engine's group or terminal reaches the child.
  kOwnSession,
};

// Starts |run.program| with |run.arguments| (|run.timeLimit| is not used
// here); its standard output is |stdoutFd| when that is not -1. Returns 0
// and sets |pid|, or returns an errno value and starts nothing; a program
// or argument holding a NUL byte gives EINVAL.
int SpawnChild(const ProgramRun& run, ChildGrouping grouping, pid_t& pid, int stdoutFd = -1);

// A wait status that no real child produces: the end could not be observed
// (the child was reaped by someone else).
inline constexpr int kStatusLost = -1;

// Reaps |pid|, waiting as long as it takes; its wait status or kStatusLost.
int ReapBlocking(pid_t pid);

}  // namespace platform::process
