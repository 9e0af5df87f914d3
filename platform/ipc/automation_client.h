#pragma once

// AutomationClient: the client's end of one automation connection (one
// automation object in the engine), for the administration program. No I/O
// loop and no thread of its own: calls are synchronous on the caller's
// thread, and events are handed over only when the caller is not inside a
// call.
//
//   AutomationClient client;
//   client.Connect(path, "ZServer", &error);
//   WireIncoming answer;
//   client.Call(*member, args, answer);      // blocks until the answer
//   client.Poll();                           // delivers events that came
//
// Events that arrive while a call waits for its answer are queued and
// delivered afterwards, in the order they came, by Poll; when events are
// left queued as a call or a bounded Poll returns, the events-pending hook
// runs so that the owner can schedule a Poll (a socket notifier would not
// fire for events already read). An event handler may make calls; events those calls meet
// join the same queue.
//
// A call that gets no answer answers E_FAIL. When the connection was lost
// (or a request could not be written whole) the connection is closed. When
// the engine was only silent for the call's time limit (stopped, or very
// busy) the connection stays: the call is given up, the client counts as
// not answering (NotAnswering()) and sends no further request, failing every
// call at once, until the given-up answers have come (they are matched by
// their identifiers). A window thus waits for a stalled engine at most once,
// for one time limit. The late answer of a call given up is kept, so that
// the caller can learn what the engine did after all (TakeLateAnswer):
// a call given up may still have been carried out.
//
// A caller with work of its own (a window) lends a wait hook: while a call
// or a catch-up waits for the engine, the hook waits for the socket and
// does that work meanwhile. What the work asks of this client while the
// wait lasts is refused at once: a call fails (CallEnd::kBusy), a Poll reads
// nothing, a CatchUp does not wait; the wait alone reads the socket.
//
// Not thread-safe: one thread (the GUI thread) uses it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "idl/hresult.h"
#include "idl/wire_table.h"
#include "platform/ipc/line_socket.h"
#include "platform/ipc/wire_message.h"

namespace platform::ipc {

class AutomationClient {
 public:
  // Generous: a server stop waits for its connections, an authentication
  // check may run a program with its own time limit. A caller on a GUI
  // thread sets a much shorter one: a call given up leaves the connection
  // usable.
  static constexpr int kDefaultCallTimeoutMs = 120000;

  AutomationClient() = default;
  AutomationClient(const AutomationClient&) = delete;
  AutomationClient& operator=(const AutomationClient&) = delete;

  // Connects to |socketPath| and creates the object |className| ("ZServer"
  // or "Zorad"). False with |error| set when either fails; |errorCode| (when
  // given) is the connect's errno, 0 when the connection was made but the
  // object refused.
  bool Connect(const std::string& socketPath, std::string_view className, std::string* error = nullptr,
               int* errorCode = nullptr);
  void Close();
  bool IsConnected() const { return socket_.IsOpen(); }
  // For a read notifier: readable when lines (events) have arrived.
  int Handle() const { return socket_.Handle(); }

  void SetCallTimeout(int milliseconds) { callTimeoutMs_ = milliseconds; }
  // Bounds one Poll to about |milliseconds| of reading and delivering (0:
  // everything that has arrived, the default); what is left is delivered by
  // later Polls, which the events-pending hook asks for. A window so keeps
  // its thread answering while events pour in.
  void SetSliceBudget(int milliseconds) { sliceMs_ = milliseconds; }
  int CallTimeout() const { return callTimeoutMs_; }
  // Waits up to |timeoutMs| for the answers of the calls given up (events
  // met on the way are queued, and the events-pending hook runs). True when
  // none is outstanding any more.
  bool CatchUp(int timeoutMs);
  // A call was given up and its answer has not come yet.
  bool NotAnswering() const { return socket_.IsOpen() && lastGivenUp_ > answeredUpTo_; }
  // Receives each event (WireIncoming::Kind::kEvent) as Poll delivers it.
  void SetEventHandler(std::function<void(const WireIncoming&)> handler) { eventHandler_ = std::move(handler); }
  void SetEventsPendingHook(std::function<void()> hook) { eventsPendingHook_ = std::move(hook); }
  // Runs when the late answer of a call given up has come (TakeLateAnswer
  // then has it), wherever it was read.
  void SetLateAnswerHook(std::function<void()> hook) { lateAnswerHook_ = std::move(hook); }
  // Waits until |fd| is readable or |timeoutMs| have passed, doing the
  // caller's other work meanwhile; it may return early. Without one, a
  // wait blocks in poll(2).
  using WaitHook = std::function<void(int fd, int timeoutMs)>;
  void SetWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }
  // A call or a catch-up is waiting for the engine (inside the wait hook).
  bool Awaiting() const { return awaiting_; }

  // Calls |member| with |args| (which must fit its argument types). The
  // engine's answer is in |answer|; returns its hr, or E_FAIL when none
  // came.
  ZorasvcLib::HResult Call(const ZorasvcLib::WireMember& member, const nlohmann::json& args, WireIncoming& answer);

  // How the last Call ended, and its request's identifier.
  enum class CallEnd {
    kAnswered,
    kNotSent,  // refused at once or not written whole: the engine never read it
    kGivenUp,  // sent, and no answer within the time limit: it may still come
    kLost,     // sent, and the connection ended before the answer
    kBusy,     // refused at once: it came while another call waited for its answer
  };
  CallEnd LastCallEnd() const { return lastCallEnd_; }
  int64_t LastCallId() const { return lastCallId_; }
  // The late answer of the call |id| given up, once it has come (it is
  // handed out once); nullopt before, and for any other call. The last few
  // late answers are kept; a connection that ends drops them.
  std::optional<WireIncoming> TakeLateAnswer(int64_t id);

  // Reads the events that have arrived (waiting up to |timeoutMs| for the
  // first when none is queued), then delivers every queued event. Inside a
  // call or an event handler it only reads. False once the connection is
  // lost (queued events are still delivered).
  bool Poll(int timeoutMs = 0);
  // Events are queued, or lines were read and not yet taken.
  bool EventsWaiting() const { return !pending_.empty() || socket_.HasBuffered(); }

 private:
  // Waits for the answer to |id|, queuing the events met on the way.
  enum class Await { kAnswered, kTimedOut, kBroken };
  Await AwaitAnswer(int64_t id, WireIncoming& answer);
  using Clock = std::chrono::steady_clock;
  // Events read ahead of their delivery at most, within a slice.
  static constexpr size_t kMaxReadAhead = 4096;
  // Late answers kept for their callers at most.
  static constexpr size_t kMaxLateAnswers = 16;

  // Reads the lines that have arrived (waiting up to |timeoutMs| for the
  // first), queuing events, until |until| when given; delivers nothing.
  void ReadArrived(int timeoutMs, std::optional<Clock::time_point> until);
  // An answer read outside the wait for it: a late answer of a call given
  // up (true; it is kept) or a stream out of step (false).
  bool AcceptLateAnswer(WireIncoming answer);
  // One line read: an event is queued; an answer is returned in |answer|.
  bool ReadOne(int timeoutMs, WireIncoming& answer, bool& gotAnswer);
  // Delivers the queued events, until |until| when given (one at least).
  void Deliver(std::optional<Clock::time_point> until = std::nullopt);
  // Waits for the socket up to |timeoutMs| through the wait hook (true), or
  // false when there is none and the caller blocks in its read instead.
  bool WaitThroughHook(int timeoutMs);

  LineSocket socket_;
  int64_t nextId_ = 0;
  // The last call given up, and the highest identifier answered.
  int64_t lastGivenUp_ = -1;
  int64_t answeredUpTo_ = -1;
  int64_t lastCallId_ = -1;
  CallEnd lastCallEnd_ = CallEnd::kAnswered;
  std::deque<WireIncoming> lateAnswers_;
  int callTimeoutMs_ = kDefaultCallTimeoutMs;
  int sliceMs_ = 0;
  int callDepth_ = 0;
  bool delivering_ = false;
  bool awaiting_ = false;
  WaitHook waitHook_;
  std::deque<WireIncoming> pending_;
  std::function<void(const WireIncoming&)> eventHandler_;
  std::function<void()> eventsPendingHook_;
  std::function<void()> lateAnswerHook_;
};

}  // namespace platform::ipc
