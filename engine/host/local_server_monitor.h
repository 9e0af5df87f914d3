#pragma once

// When a local server (an engine started on behalf of the administration
// program) should end: once its last automation client has gone and no
// client has come back for the idle delay (5000 ms). A server that has
// never had a client does not end on its own.
//
// The automation layer reports each client that connects and each that
// leaves; the engine's host asks ShutdownDue and waits until then.
//
// Thread-safe. Times come from the given clock.

#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/config/clock.h"

namespace ZORAD {

class CLocalServerMonitor {
 public:
  static constexpr Tick kDefaultIdleDelay = 5000;

  explicit CLocalServerMonitor(const Clock& clock = SystemClock(), Tick idleDelay = kDefaultIdleDelay);

  void ClientConnected();
  // Ignored when no client is counted.
  void ClientDisconnected();

  unsigned Clients() const;
  // The tick at which the server should end: the last client's departure
  // plus the idle delay. nullopt while a client is connected or before the
  // first one.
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
