/*
 * Client side of one automation connection over a LineSocket. Every request gets the next value of
 * nextId_ as its identifier. Connect and Call write a line, then read lines until the answer
 * carrying that identifier arrives or the call time limit passes, and they close the socket on any
 * failure. Open and Send only write, and Read hands over whatever lines have arrived without
 * waiting.
 */
#include "platform/ipc/automation_client.h"

#include <chrono>

#include "platform/text/told_words.h"

namespace platform::ipc {

using ZorasvcLib::HResult;

namespace {

using Clock = std::chrono::steady_clock;

// The wait left until |deadline|, never below 0: a deadline already past becomes a read that only
// takes what has arrived.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::optional<int64_t> AutomationClient::Open(const std::string& socketPath, std::string_view className,
                                              std::string* error, int* errorCode) {
  // A client used again drops its old connection first; identifiers go on from nextId_ and are not
  // reset.
  Close();
  if (!socket_.Connect(socketPath, error, errorCode)) return std::nullopt;
  // 0 marks that the connection was made, so any later failure is the engine's and not the
  // connect's.
  if (errorCode) *errorCode = 0;
  const int64_t id = nextId_++;
  if (!socket_.WriteLine(ComposeCreate(id, className), callTimeoutMs_)) {
    if (error) *error = text::Told(text::ToldWord::kEngineDidNotAnswer, {{"SOCKET", socketPath}});
    Close();
    return std::nullopt;
  }
  return id;
}

bool AutomationClient::Connect(const std::string& socketPath, std::string_view className, std::string* error,
                               int* errorCode) {
  const std::optional<int64_t> id = Open(socketPath, className, error, errorCode);
  if (!id) return false;
  WireIncoming answer;
  // Any answer but the one to this create fails the connect, including a timeout and a stream out
  // of step.
  if (AwaitAnswer(*id, answer) != Await::kAnswered) {
    if (error) *error = text::Told(text::ToldWord::kEngineDidNotAnswer, {{"SOCKET", socketPath}});
    Close();
    return false;
  }
  if (answer.hr != ZorasvcLib::S_OK) {
    if (error) *error = text::Told(text::ToldWord::kEngineRefusedCreate, {{"CLASS", className}});
    Close();
    return false;
  }
  return true;
}

void AutomationClient::Close() { socket_.Close(); }

HResult AutomationClient::Call(const ZorasvcLib::WireMember& member, const nlohmann::json& args,
                               WireIncoming& answer) {
  // Cleared first, so a failed call never leaves an earlier answer in |answer|.
  answer = WireIncoming();
  if (!socket_.IsOpen()) return ZorasvcLib::E_FAIL;
  const int64_t id = nextId_++;
  // A line that could not be written is treated as a broken stream, closing the connection as a
  // missing answer does.
  const Await result =
      socket_.WriteLine(ComposeCall(id, member, args), callTimeoutMs_) ? AwaitAnswer(id, answer) : Await::kBroken;
  if (result != Await::kAnswered) {
    Close();
    answer = WireIncoming();
    return ZorasvcLib::E_FAIL;
  }
  return answer.hr;
}

AutomationClient::Await AutomationClient::AwaitAnswer(int64_t id, WireIncoming& answer) {
  // One deadline for the whole wait: events and skipped lines read on the way do not extend it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(callTimeoutMs_);
  for (;;) {
    std::string line;
    switch (socket_.ReadLine(line, MillisecondsLeft(deadline))) {
      case LineSocket::ReadResult::kLine: break;
      // An over-long line is passed over and the wait goes on against the same deadline.
      case LineSocket::ReadResult::kTooLong: continue;
      case LineSocket::ReadResult::kTimeout: return Await::kTimedOut;
      case LineSocket::ReadResult::kClosed: return Await::kBroken;
    }
    WireIncoming incoming;
    if (!ParseIncoming(line, incoming) || incoming.kind == WireIncoming::Kind::kEvent) continue;
    // The engine answers in order: any other answer means the stream is
    // out of step.
    if (incoming.id != id) return Await::kBroken;
    answer = std::move(incoming);
    return Await::kAnswered;
  }
}

std::optional<int64_t> AutomationClient::Send(const ZorasvcLib::WireMember& member, const nlohmann::json& args,
                                              int writeLimitMs) {
  if (!socket_.IsOpen()) return std::nullopt;
  const int64_t id = nextId_++;
  // The identifier is taken before the write, so a failed send still uses one up.
  if (!socket_.WriteLine(ComposeCall(id, member, args), writeLimitMs)) return std::nullopt;
  return id;
}

bool AutomationClient::Read(const std::function<void(WireIncoming incoming)>& take, size_t maxLines) {
  for (size_t lines = 0; lines < maxLines;) {
    std::string line;
    // A limit of 0 reads only lines that have already arrived.
    switch (socket_.ReadLine(line, 0)) {
      case LineSocket::ReadResult::kLine: break;
      // A skipped over-long line does not count toward |maxLines|.
      case LineSocket::ReadResult::kTooLong: continue;
      case LineSocket::ReadResult::kTimeout: return true;
      case LineSocket::ReadResult::kClosed: return false;
    }
    // A line that does not parse still counts toward |maxLines|, though it reaches |take| only
    // when it parses.
    ++lines;
    WireIncoming incoming;
    if (ParseIncoming(line, incoming)) take(std::move(incoming));
  }
  // Stopping at |maxLines| still answers whether the connection is open; LinesLeft tells whether
  // lines remain buffered.
  return socket_.IsOpen();
}

}  // namespace platform::ipc
