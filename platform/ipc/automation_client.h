#pragma once

// AutomationClient: the client's end of one automation connection (one
// automation object in the engine). No I/O loop and no thread of its own;
// it is used in one of two ways.
//
// Waiting, for a program without a loop of its own (a tool, a test):
//
//   AutomationClient client;
//   client.Connect(path, "ZServer", &error);   // waits for the object
//   WireIncoming answer;
//   client.Call(*member, args, answer);        // waits for the answer
//
// Such a program follows no events: those that arrive while a call waits
// for its answer are passed over. A call that gets no answer within the
// call time limit answers E_FAIL and closes the connection: a later answer
// could no longer be told from another's.
//
// Without waiting, for a program whose loop reads when Handle() is
// readable (the administration program's window):
//
//   std::optional<int64_t> create = client.Open(path, "ZServer", &error);
//   std::optional<int64_t> id = client.Send(*member, args, writeLimitMs);
//   client.Read([](WireIncoming incoming) { ... });   // answers and events, in order
//
// Matching answers to their requests, time limits and what a late answer
// means are then the caller's.
//
// Not thread-safe: one thread uses it.

#include <cstddef>
#include <cstdint>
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
  // check may run a program with its own time limit.
  static constexpr int kDefaultCallTimeoutMs = 120000;

  AutomationClient() = default;
  AutomationClient(const AutomationClient&) = delete;
  AutomationClient& operator=(const AutomationClient&) = delete;

  // Connects to |socketPath| and creates the object |className| ("ZServer"
  // or "Zorad"), waiting up to the call time limit for it. False with
  // |error| set when either fails; |errorCode| (when given) is the
  // connect's errno, 0 when the connection was made but the object refused
  // or was not answered.
  bool Connect(const std::string& socketPath, std::string_view className, std::string* error = nullptr,
               int* errorCode = nullptr);
  void Close();
  bool IsConnected() const { return socket_.IsOpen(); }
  // For a read notifier: readable when lines have arrived.
  int Handle() const { return socket_.Handle(); }

  void SetCallTimeout(int milliseconds) { callTimeoutMs_ = milliseconds; }
  int CallTimeout() const { return callTimeoutMs_; }

  // --- Waiting ---------------------------------------------------------------

  // Calls |member| with |args| (which must fit its argument types). The
  // engine's answer is in |answer|; returns its hr, or E_FAIL when none
  // came (the connection is then closed).
  ZorasvcLib::HResult Call(const ZorasvcLib::WireMember& member, const nlohmann::json& args, WireIncoming& answer);

  // --- Without waiting -------------------------------------------------------

  // Connects to |socketPath| and sends the request creating |className|
  // without waiting for its answer, which Read hands over as any answer:
  // the request's identifier. nullopt, with |error| and |errorCode| as
  // Connect sets them, when the connection cannot be made.
  std::optional<int64_t> Open(const std::string& socketPath, std::string_view className, std::string* error = nullptr,
                              int* errorCode = nullptr);
  // Sends a call of |member| with |args| and returns its identifier, which
  // its answer will carry; nullopt when the line could not be written whole
  // within |writeLimitMs| (the connection is then closed).
  std::optional<int64_t> Send(const ZorasvcLib::WireMember& member, const nlohmann::json& args, int writeLimitMs);
  // Hands the lines that have arrived (the engine's answers and events) to
  // |take| in the order they came, without waiting, at most |maxLines| of
  // them; a line that is neither is skipped. False once the connection has
  // ended (it is then closed); what came before the end is handed over
  // first.
  bool Read(const std::function<void(WireIncoming incoming)>& take, size_t maxLines);
  // Read stopped at its |maxLines| with lines left in its buffer, where a
  // read notifier does not see them.
  bool LinesLeft() const { return socket_.HasBuffered(); }

 private:
  enum class Await { kAnswered, kTimedOut, kBroken };
  // Waits for the answer to |id|, passing over the events met on the way.
  Await AwaitAnswer(int64_t id, WireIncoming& answer);

  LineSocket socket_;
  int64_t nextId_ = 0;
  int callTimeoutMs_ = kDefaultCallTimeoutMs;
};

}  // namespace platform::ipc
