#pragma once

// When a local server (an engine started on behalf of the administration
// program) should end: once its last automation client has closed its link
// itself and no client has come back for the idle delay (5000 ms). A server
// that has never had a client does not end on its own.
//
// A client the engine dropped for falling behind (a stalled window) has not
// left: it comes back when it runs again. While such a drop leaves no
// client, no end is due; the end waits for a client that leaves by itself.
// The host holds a due end off while FTP sessions are open (Postpone).
//
// The automation layer reports each client that connects and how each one
// ended; the engine's host asks ShutdownDue and waits until then.
//
// Thread-safe. Times come from the given clock.

#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/base/clock.h"

namespace ZORAD {

class CLocalServerMonitor {
 public:
  static constexpr Tick kDefaultIdleDelay = 5000;

  explicit CLocalServerMonitor(const Clock& clock = SystemClock(), Tick idleDelay = kDefaultIdleDelay);

  void ClientConnected();
  // The client closed its link. Ignored when no client is counted.
  void ClientLeft();
  // The engine dropped the client. Ignored when no client is counted.
  void ClientDropped();
  // The wait starts again from now (while an end is due or pending).
  void Postpone();

  unsigned ClientsForTesting() const;
  // The tick at which the server should end: the last client's departure
  // plus the idle delay. nullopt while a client is connected, before the
  // first one has left, and after the last one was dropped.
  std::optional<Tick> ShutdownDue() const;
  // ShutdownDue has been reached.
  bool ShouldShutDown() const;

 private:
  const Clock& clock_;
  const Tick idleDelay_;
  mutable std::mutex mutex_;
  unsigned clients_ = 0;
  std::optional<Tick> lastLeft_;
};

}  // namespace ZORAD
