#pragma once

// AutomationServer: the engine's end of the automation socket, a Unix
// stream socket on the engine's io_context.
//
// The socket lies in a folder of its own: the folder is made (mode 0750,
// group the administrators' group when it can be set) when missing, and the
// socket is mode 0660 with the same group. A socket file left by an engine
// that has gone is replaced; a path where another engine still answers, or
// that is not a socket, is refused.
//
// Each peer is checked with the kernel's credentials (peer_policy.h) as it
// is accepted; a peer that is not an administrator is closed before a byte
// is read and the refusal is logged.
//
// At most maxConnections connections are open at once: each holds a
// descriptor, and a flood of them would leave none for FTP clients. An
// administrator's connection beyond them is closed as it is accepted. The
// first refusal of a burst is logged; when a connection is admitted again
// the burst is over, and how many more were refused is logged with it.
//
// One connection is one automation object. Its first message creates it
// ({"id":0,"create":"ZServer"}, wire_message.h); every later request is a
// call of one of the object's members. Requests of one connection are
// carried out one at a time in the order they came, off the I/O threads
// (through the owner's blocking runner), and answered in that order; the
// connection reads no further request meanwhile. A request is not started
// once its peer has gone (it closed the link and can hear no answer): the
// connection ends instead, and what the peer had sent after it is never
// carried out. A new connection's object is made only after the calls still
// running for connections that have ended are done, so that a program that
// attaches again reads what those calls changed. A line that is not a
// request, a member the object does not have, arguments that do not fit the
// member, a call before the object exists, or a line over the size cap are
// each answered with hr 1; the connection stays open. A line over the cap
// is also told to the owner's log, with its request's id when the line
// begins with it.
//
// Events go to the peer through the object's EventChannel, interleaved with
// the answers in the order they were sent. Every connection has a bounded
// queue of unsent events. Log events are skipped once the queue holds more
// than a small share of it (the peer is behind; the sender counts what it
// skipped), so the room left is kept for state events; a peer that lets the
// whole queue overflow, or whose socket fails, is dropped and logged, and the
// sender is told so at once: nothing ever waits for a slow peer.
//
// When a connection ends, its object's Disconnected runs (after any call
// still running), then the owner's clientDisconnected hook, told whether the
// peer left (it closed the link, or its socket failed) or was dropped for
// falling behind (it has not left: a stalled peer comes back).
//
// Thread-safe. Start and Stop run on the owner's thread, never on an I/O
// thread of the io_context.

#include <asio.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/automation_object.h"
#include "platform/ipc/line_framer.h"
#include "platform/ipc/peer_policy.h"
#include "platform/log/gated_log.h"

namespace platform::ipc {

struct ConnectionContext;

// Far more than the administration programs of one machine open.
inline constexpr size_t kMaxAutomationConnections = 64;

// How an administrator's connection ended.
enum class ClientEnd {
  kLeft,     // the peer closed the link (or its socket failed), or the server stopped
  kDropped,  // the server dropped a peer that let its queue of unsent events overflow
};

struct AutomationServerOptions {
  std::string socketPath;
  PeerPolicy peers;
  size_t maxConnections = kMaxAutomationConnections;
  size_t maxRequestBytes = kMaxAutomationLine;  // one request line
  size_t maxQueuedEvents = 65536;            // unsent events per connection
  size_t maxQueuedBytes = size_t{64} << 20;  // their bytes
  // Past either of these, log events are skipped (state events still go).
  size_t logQueuedEvents = 2048;
  size_t logQueuedBytes = size_t{2} << 20;
};

struct AutomationServerHooks {
  // Makes the object of a connection's first message, or null for a class
  // it does not know. |events| is the connection's channel; it may be kept
  // beyond the connection (it then refuses every event).
  std::function<std::shared_ptr<AutomationObject>(std::string_view className, std::shared_ptr<EventChannel> events)>
      create;
  // Runs a job off the I/O threads; false when it cannot (the request is
  // then refused). Empty: jobs run on the I/O thread (tests).
  std::function<bool(std::function<void()>)> runBlocking;
  // An administrator's connection was admitted / has ended.
  std::function<void()> clientConnected;
  std::function<void(ClientEnd)> clientDisconnected;
  // One line for the owner's error log, with where it comes from: the
  // refusals of peers are kept lines, each peer's user a source of its own.
  std::function<void(const std::string& line, const platform::log::LineOrigin& origin)> log;
};

class AutomationServer {
 public:
  AutomationServer(asio::io_context& io, AutomationServerOptions options, AutomationServerHooks hooks);
  // Stop.
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Makes the folder and the socket and starts accepting. False with
  // |error| set when it cannot.
  bool Start(std::string* error = nullptr);
  // Stops accepting, removes the socket file, and ends every connection:
  // each is given up to |graceMs| to send what it has queued, then closed;
  // returns once every connection has ended (its object released) or
  // |graceMs| more have passed. Idempotent.
  void Stop(unsigned graceMs = 2000);

  // Connections admitted and not yet ended.
  size_t ConnectionCountForTesting() const;
  const std::string& SocketPath() const;

 private:
  class Acceptor;

  void EndConnections(unsigned graceMs);

  asio::io_context& io_;
  std::shared_ptr<ConnectionContext> context_;
  std::shared_ptr<Acceptor> acceptor_;
  bool stopped_ = false;
};

}  // namespace platform::ipc
