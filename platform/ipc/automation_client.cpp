#include "platform/ipc/automation_client.h"

#include <chrono>

namespace platform::ipc {

using ZorasvcLib::HResult;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool AutomationClient::Connect(const std::string& socketPath, std::string_view className, std::string* error,
                               int* errorCode) {
  Close();
  if (!socket_.Connect(socketPath, error, errorCode)) return false;
  if (errorCode) *errorCode = 0;
  const int64_t id = nextId_++;
  WireIncoming answer;
  if (!socket_.WriteLine(ComposeCreate(id, className), callTimeoutMs_) || !AwaitAnswer(id, answer)) {
    if (error) *error = "the engine did not answer on " + socketPath;
    Close();
    return false;
  }
  if (answer.hr != ZorasvcLib::S_OK) {
    if (error) *error = "the engine refused to create " + std::string(className);
    Close();
    return false;
  }
  return true;
}

void AutomationClient::Close() { socket_.Close(); }

HResult AutomationClient::Call(const ZorasvcLib::WireMember& member, const nlohmann::json& args,
                               WireIncoming& answer) {
  answer = WireIncoming();
  if (!socket_.IsOpen()) return ZorasvcLib::E_FAIL;
  const int64_t id = nextId_++;
  ++callDepth_;
  const bool answered = socket_.WriteLine(ComposeCall(id, member, args), callTimeoutMs_) && AwaitAnswer(id, answer);
  --callDepth_;
  if (!answered) {
    Close();
    answer = WireIncoming();
    return ZorasvcLib::E_FAIL;
  }
  if (!pending_.empty() && callDepth_ == 0 && !delivering_ && eventsPendingHook_) eventsPendingHook_();
  return answer.hr;
}

bool AutomationClient::AwaitAnswer(int64_t id, WireIncoming& answer) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(callTimeoutMs_);
  for (;;) {
    bool gotAnswer = false;
    const int left = MillisecondsLeft(deadline);
    if (!ReadOne(left, answer, gotAnswer)) {
      if (!socket_.IsOpen() || left == 0) return false;
      continue;
    }
    // The engine answers in order, so an answer to an earlier call (one
    // given up on) cannot come: any answer but ours means the stream is
    // out of step.
    if (gotAnswer) return answer.id == id;
  }
}

bool AutomationClient::ReadOne(int timeoutMs, WireIncoming& answer, bool& gotAnswer) {
  std::string line;
  switch (socket_.ReadLine(line, timeoutMs)) {
    case LineSocket::ReadResult::kLine: break;
    case LineSocket::ReadResult::kTooLong: return true;  // skipped
    case LineSocket::ReadResult::kTimeout:
    case LineSocket::ReadResult::kClosed: return false;
  }
  WireIncoming incoming;
  if (!ParseIncoming(line, incoming)) return true;  // not ours to judge further; skipped
  if (incoming.kind == WireIncoming::Kind::kEvent) {
    pending_.push_back(std::move(incoming));
    return true;
  }
  answer = std::move(incoming);
  gotAnswer = true;
  return true;
}

bool AutomationClient::Poll(int timeoutMs) {
  if (socket_.IsOpen()) {
    int wait = pending_.empty() ? timeoutMs : 0;
    for (;;) {
      WireIncoming stray;
      bool gotAnswer = false;
      if (!ReadOne(wait, stray, gotAnswer)) break;
      // An answer outside a call has no caller; the stream is out of step.
      if (gotAnswer) {
        Close();
        break;
      }
      wait = 0;
    }
  }
  if (callDepth_ == 0 && !delivering_) Deliver();
  return socket_.IsOpen();
}

void AutomationClient::Deliver() {
  struct Delivering {
    bool& flag;
    explicit Delivering(bool& f) : flag(f) { flag = true; }
    ~Delivering() { flag = false; }
  } delivering(delivering_);
  while (!pending_.empty()) {
    WireIncoming event = std::move(pending_.front());
    pending_.pop_front();
    if (eventHandler_) eventHandler_(event);
  }
}

}  // namespace platform::ipc
