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
class EventChannel {
 public:
  virtual ~EventChannel() = default;

  // Queues one event line (without its "\n") for the peer. False when the
  // connection has ended or has just been dropped because its queue of
  // unsent events was full; the line is then lost, and so is every later
  // one.
  virtual bool SendEvent(std::string line) = 0;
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
