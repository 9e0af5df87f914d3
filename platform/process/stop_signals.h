#pragma once

// The signals that ask the engine to stop (SIGTERM, SIGINT and SIGHUP, the
// last one a closed terminal or a dropped ssh session) are handled on the
// I/O threads, whose reactor runs the stop handler. Every other long-lived
// thread of the engine, and the main thread while it waits for the stop,
// blocks them, so the kernel hands a stop signal to an I/O thread. A
// thread that sleeps on a condition variable for the whole run is a poor
// receiver: a runtime that defers signal handlers to the receiving
// thread's next library call (as the thread sanitizer does) would keep the
// stop waiting for as long as that thread sleeps.
//
// A process started with SIGHUP ignored (`nohup`) keeps ignoring it: the
// one who started it asked for the engine to outlive its terminal.

#include <vector>

namespace platform::process {

// SIGTERM, SIGINT, and SIGHUP unless this process found it ignored when
// first asked (call it before anything handles SIGHUP).
const std::vector<int>& StopSignals();

// Blocks every signal of StopSignals in the calling thread. Threads it
// starts afterwards inherit the mask; started programs do not (they begin
// with an empty mask).
void BlockStopSignals();

}  // namespace platform::process
