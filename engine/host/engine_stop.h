#pragma once

// zoradsvc --stop: stops the engine of one home folder, the one process
// that holds its lock (platform/service/instance_lock.h), with SIGTERM, the
// engine's ordinary stop signal, and waits for it to end. The engines of
// other homes are never touched.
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
