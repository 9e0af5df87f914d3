#pragma once

// One accepted, admitted connection of the automation socket (the server's
// side; see automation_server.h for what a connection does). Internal to
// the server.
//
// All its state lives on its strand, except the accounting of unsent
// events, which SendEvent keeps under a small lock of its own so that it can
// answer at once from any thread.

#include <asio.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ipc/automation_object.h"
#include "platform/ipc/automation_server.h"
#include "platform/ipc/line_framer.h"
#include "platform/ipc/peer_policy.h"
#include "platform/ipc/wire_message.h"

namespace platform::ipc {

class AutomationConnection;

// What the server and its connections share; outlives the server while
// handlers of its connections are still queued.
struct ConnectionContext {
  AutomationServerOptions options;
  AutomationServerHooks hooks;

  std::mutex mutex;
  std::condition_variable ended;  // signalled as connections end
  std::set<std::shared_ptr<AutomationConnection>> live;
  // Set by the server's Stop: a peer whose accept was already under way is
  // closed instead of joining |live| after the connections were ended (it
  // would never be ended, and it and the context would keep each other).
  bool stopped = false;

  void Log(const std::string& line, const platform::log::LineOrigin& origin = {}) const {
    if (hooks.log) hooks.log(line, origin);
  }
};

class AutomationConnection : public std::enable_shared_from_this<AutomationConnection> {
 public:
  using Socket = asio::local::stream_protocol::socket;

  AutomationConnection(Socket socket, PeerCredentials peer, std::shared_ptr<ConnectionContext> context);

  // Registers the connection and starts reading.
  void Start();
  // From any thread: stop reading; close once the queued lines are sent.
  void Finish();
  // From any thread: close now.
  void Abort();
  // From any thread: drop the connection as one whose peer fell behind.
  void FellBehind(const std::string& why);
  // EventChannel::Send for this connection.
  EventChannel::Outcome SendEvent(std::string line, EventChannel::Weight weight);

 private:
  struct Outgoing {
    std::string line;  // with its "\n"
    bool event;
  };

  void Read();
  void OnRead(const asio::error_code& error, size_t bytes);
  // Handles the complete lines received, until a call goes off to run.
  void ProcessLines();
  // A line over the cap: answered, with its id when it begins with one,
  // and told.
  void RefuseTooLongLine();
  void HandleLine(const std::string& line);
  void Create(const WireRequest& request);
  void MakeObject(const WireRequest& request);
  void Call(const WireRequest& request);
  // The peer closed its end: it can hear no answer any more.
  bool PeerGone() const;
  // Runs |then| on the strand once no other connection that has ended (or
  // whose peer has gone) still runs a call.
  void AfterCallsOfEndedLinks(std::function<void()> then);
  // On the strand: |done| now, or when the call under way ends if this
  // connection has ended and still runs one.
  void WhenEndedLinkIdle(std::function<void()> done);
  void CallEnded();
  // Through the owner's runner; false when it refused the job.
  bool RunOffThread(std::function<void()> job);
  void Answer(std::string line);
  void Queue(std::string line, bool event);
  void Write();
  void OnWrite(const asio::error_code& error, size_t events, size_t eventBytes);
  // Closes the connection with a line in the log; |fellBehind| when the
  // peer let its queue overflow (it has not left).
  void Drop(const std::string& why, bool fellBehind = false);
  void Close();
  void Release();
  void Ended();
  std::string Who() const;

  asio::strand<asio::any_io_executor> strand_;  // the socket's executor
  Socket socket_;
  const PeerCredentials peer_;
  const std::shared_ptr<ConnectionContext> context_;

  // On the strand.
  LineFramer framer_;
  std::array<char, 16384> readBuffer_{};
  bool reading_ = false;
  bool callRunning_ = false;
  bool creating_ = false;  // the object waits for the calls of ended links
  std::vector<std::function<void()>> endedCallWaiters_;
  bool finishing_ = false;
  bool closed_ = false;
  bool fellBehind_ = false;
  std::shared_ptr<AutomationObject> object_;
  std::deque<Outgoing> outgoing_;
  std::string writeBuffer_;
  bool writing_ = false;

  // SendEvent's accounting, from any thread.
  std::mutex eventMutex_;
  size_t queuedEvents_ = 0;
  size_t queuedBytes_ = 0;
  bool refusingEvents_ = false;
};

}  // namespace platform::ipc
