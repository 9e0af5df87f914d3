#pragma once

// Building and tearing down the engine's process-wide objects.
//
// InitEngine makes them in a fixed order, each document read from the
// program folder (EngineUtil::GetModulePath):
//   1. the error log, "ftpd.log" opened for appending; then the temporary
//      files that saves of the four documents below left when an earlier
//      run ended in the middle of them are removed;
//   2. the configuration holder, loaded from "zorad.xml";
//   3. the statistics from "zoradstat.xml"; expired accounts are removed and
//      "zorad.xml" is rewritten when any went;
//   4. the timer queue (with the error log's telling of its skips every
//      second), the activity log, the server manager (the listener and its
//      log hub), the reply table and the event manager;
//   5. "zoradevent.xml" and "zoradreply.xml", each only when present.
// Failures write these lines to the error log:
//   step 1: none (there is no log); InitEngine returns false
//   step 2: "file zorad.xml load failed"     } then
//   step 3: "file zoradstat.xml load failed" } "zoradsvc initialize failed",
//   step 4: none of its own                  } ShutdownEngine, false
//   step 5: "file zoradevent.xml load failed" (goes on) or
//           "file zoradreply.xml load failed" (the reply texts keep their
//           defaults); InitEngine still returns true.
// A broken document also leaves the document's own parse line before these.
//
// ShutdownEngine deletes, in this order, the server manager, the activity
// log, the timer queue, the reply table, the event manager, the
// configuration holder and the error log. Each delete does nothing when its
// object does not exist, so it is safe after a partial start. The engine's
// host calls it only after the FTP server has stopped and the I/O threads
// have ended, so no handler runs while the objects go; destructors must not
// wait for I/O handlers.
//
// Both run on the host's thread, never concurrently with each other.

#include <asio.hpp>

#include <string>

namespace ZORAD {

// |io| runs the timer queue's timers and the server's sockets; it is run by
// the engine's I/O threads already.
bool InitEngine(asio::io_context& io);
void ShutdownEngine();

// Step 1 alone, for a start that fails before InitEngine: the error log made
// and opened. False when it cannot be.
bool OpenEngineErrorLog();

// Writes the statistics document "zoradstat.xml" from the live statistics.
// False when there is no configuration or the file could not be written.
bool SaveStatisticsDocument();

}  // namespace ZORAD
