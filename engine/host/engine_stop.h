#pragma once

// zoradsvc --stop: stops the engine of one home folder, the one process
// that holds its lock (platform/service/instance_lock.h), with SIGTERM, the
// engine's ordinary stop signal, and waits for it to end. The engines of
// other homes are never touched, nor any other process: the holder is
// asked of the kernel, never read from the lock file's text (which whoever
// may write the home could fill with any number), and is signalled only
// once it is confirmed to hold that lock file open and to run the engine's
// program, through a descriptor of the process itself (pidfd), so that a
// process number handed on meanwhile is never signalled. A lock file that
// is a FIFO or a link is named and left alone, at once.
//
// Exit codes: 0 when the engine has ended, or when none runs on the home;
// 1 when it could not be signalled or has not ended within the wait.

#include <string>

namespace ZORAD {

// How long --stop waits for the engine to end: its orderly stop waits up
// to about 5 s for connections, then saves its statistics.
inline constexpr int kStopWaitSeconds = 60;

// Stops the engine holding |lockPath|, the lock file of the home |home|
// (named in the messages); waits up to |waitSeconds|.
int StopEngineOfHome(const std::string& home, const std::string& lockPath, int waitSeconds = kStopWaitSeconds);

}  // namespace ZORAD
