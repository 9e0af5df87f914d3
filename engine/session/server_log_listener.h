#pragma once

// IServerLogListener: what the log hub (server_log.h) tells an attached
// administration program, one entry per automation event the engine sends.
// The automation layer implements it for each listening ZServer object and
// forwards every call to its event sink.
//
// Calls come from the listener's own delivery thread, one at a time, in the
// order the hub produced the events, never while an engine lock is held. An
// entry that throws ends the listener's subscription: it gets no further
// event until it is added again.
//
// Identifiers are connection identifiers; addresses are IPv4 in network
// byte order; paths are real paths; texts are as the activity log shows
// them (PASS and SITE PSWD arguments masked, control characters escaped).

#include <cstdint>
#include <string>

#include "engine/log/session_info.h"

namespace ZORAD {

class IServerLogListener {
 public:
  virtual ~IServerLogListener() = default;

  // |ip| is the configured listen address (0 for every local address).
  virtual void NotifyServerStart(bool ok, uint32_t ip, uint32_t port) = 0;
  virtual void NotifyServerStop() = 0;
  virtual void NotifyNewConnection(uint32_t id, uint32_t ip) = 0;
  // The session's own counters; |connectedMs| is how long it lasted.
  virtual void NotifyDisConnect(uint32_t id, const CSessionCounters& counters, uint32_t connectedMs) = 0;
  virtual void NotifyLogin(uint32_t id, const std::string& userName) = 0;
  virtual void NotifyClientCmd(uint32_t id, const std::string& command) = 0;
  virtual void NotifyServerReply(uint32_t id, const std::string& reply) = 0;
  virtual void NotifyChangeDir(uint32_t id, const std::string& directory) = 0;
  virtual void NotifyBeginSendFile(uint32_t id, const std::string& path) = 0;
  virtual void NotifyBeginRecvFile(uint32_t id, const std::string& path) = 0;
  virtual void NotifySendFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) = 0;
  virtual void NotifyRecvFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) = 0;
  // |type|: 0 address rules or anti-hammer, 1 a ban, 2 a connection limit.
  virtual void NotifyDenyConnection(uint32_t ip, int32_t type) = 0;
  // A problem of the server the administrator must see (a certificate or
  // a log file the engine cannot use); the same text is in ftpd.log.
  virtual void NotifySysMessage(uint32_t /*level*/, const std::string& /*message*/) {}
  // Called every few seconds on the delivery thread, between events or
  // while none comes: what the listener counted as skipped and has not told
  // yet (a notice waiting for an event to go with) goes out now.
  virtual void TellSkipped() {}
  // The hub has dropped this listener (its queue overflowed or a delivery
  // failed): no event reaches it any more. Called once, with no hub lock
  // held, on the thread that dropped it.
  virtual void Dropped() {}
};

}  // namespace ZORAD
