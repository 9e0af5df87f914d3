#pragma once

// What the automation socket's server (automation_server.h) drives: the one
// object a connection creates with its first message, and the channel back
// to that connection for events.
//
// Objects are made by the server's owner (the engine), usually as a stub
// (zserver_stub.h, zorad_stub.h) over the engine's implementation of the
// interface.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "idl/hresult.h"
#include "idl/wire_table.h"

namespace platform::ipc {

// The way back to the peer of one connection. Thread-safe; never blocks.
//
// Events are of two weights. A state event (a connection, a login, a
// transfer, the server's start and stop) changes what the peer shows and is
// queued while the connection's queue has room. A log event (a command or
// a reply line) only adds a line to a log: it gives way first, skipped as
// soon as the peer lets a shorter queue build up, so that a slow peer loses
// log lines long before it would lose its connection.
class EventChannel {
 public:
  enum class Weight { kState, kLog };
  enum class Outcome {
    kQueued,
    kSkipped,  // a log event the peer is too far behind for; later ones may pass
    kClosed,   // the connection has ended or was dropped: this and every later event is lost
  };

  virtual ~EventChannel() = default;

  // Queues one event line (without its "\n") for the peer.
  virtual Outcome Send(std::string line, Weight weight) = 0;
  // A state event; false when the connection has ended or has just been
  // dropped because its queue of unsent events was full.
  bool SendEvent(std::string line) { return Send(std::move(line), Weight::kState) == Outcome::kQueued; }
  // The owner could not hand the peer its events in time and gave up on
  // it: the connection is dropped as one whose peer fell behind (it has
  // not left, and attaches again), so that the peer does not go on
  // without events unawares.
  virtual void FellBehind() {}
};

class AutomationObject {
 public:
  struct Answer {
    ZorasvcLib::HResult hr = ZorasvcLib::S_OK;
    nlohmann::json result;  // ignored for a member without a result
    nlohmann::json outs = nlohmann::json::array();
  };

  virtual ~AutomationObject() = default;

  // The members this object answers (the wire table of its interface).
  virtual std::span<const ZorasvcLib::WireMember> Members() const = 0;
  // Runs |member|, one of Members(), with |args|, which the server has
  // checked against the member's argument types. Runs off the I/O threads
  // (it may block), one call at a time per object.
  virtual Answer Invoke(const ZorasvcLib::WireMember& member, const nlohmann::json& args) = 0;
  // The connection has ended: the object lets go of what it holds in the
  // engine (event subscriptions). Called once, after the last Invoke has
  // returned, off the I/O threads.
  virtual void Disconnected() {}
};

}  // namespace platform::ipc
