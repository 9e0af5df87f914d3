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

// Marks a wait for the engine for as long as it lasts.
class AwaitingScope {
 public:
  explicit AwaitingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~AwaitingScope() { flag_ = false; }
  AwaitingScope(const AwaitingScope&) = delete;
  AwaitingScope& operator=(const AwaitingScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

bool AutomationClient::Connect(const std::string& socketPath, std::string_view className, std::string* error,
                               int* errorCode) {
  Close();
  if (!socket_.Connect(socketPath, error, errorCode)) return false;
  if (errorCode) *errorCode = 0;
  lastGivenUp_ = -1;
  answeredUpTo_ = -1;
  const int64_t id = nextId_++;
  WireIncoming answer;
  if (!socket_.WriteLine(ComposeCreate(id, className), callTimeoutMs_) ||
      AwaitAnswer(id, answer) != Await::kAnswered) {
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

void AutomationClient::Close() {
  socket_.Close();
  lateAnswers_.clear();
}

HResult AutomationClient::Call(const ZorasvcLib::WireMember& member, const nlohmann::json& args,
                               WireIncoming& answer) {
  answer = WireIncoming();
  lastCallId_ = -1;
  lastCallEnd_ = CallEnd::kNotSent;
  if (!socket_.IsOpen()) return ZorasvcLib::E_FAIL;
  // The socket belongs to the wait under way: nothing else may read it.
  if (awaiting_) {
    lastCallEnd_ = CallEnd::kBusy;
    return ZorasvcLib::E_FAIL;
  }
  // The late answers may have come meanwhile without anybody reading them.
  if (NotAnswering()) ReadArrived(0, std::nullopt);
  if (NotAnswering()) return ZorasvcLib::E_FAIL;
  const int64_t id = nextId_++;
  lastCallId_ = id;
  ++callDepth_;
  Await result = Await::kBroken;
  const bool written = socket_.WriteLine(ComposeCall(id, member, args), callTimeoutMs_);
  if (written) result = AwaitAnswer(id, answer);
  --callDepth_;
  // A call refused while this one waited said how it ended: this one's
  // end is what its caller reads now.
  lastCallId_ = id;
  if (result != Await::kAnswered) {
    if (result == Await::kTimedOut) {
      lastGivenUp_ = id;
      lastCallEnd_ = CallEnd::kGivenUp;
    } else {
      Close();
      // A line not written whole is never read as a request.
      lastCallEnd_ = written ? CallEnd::kLost : CallEnd::kNotSent;
    }
    answer = WireIncoming();
    return ZorasvcLib::E_FAIL;
  }
  lastCallEnd_ = CallEnd::kAnswered;
  if (!pending_.empty() && callDepth_ == 0 && !delivering_ && eventsPendingHook_) eventsPendingHook_();
  return answer.hr;
}

bool AutomationClient::WaitThroughHook(int timeoutMs) {
  if (!waitHook_) return false;
  if (timeoutMs > 0) waitHook_(socket_.Handle(), timeoutMs);
  return true;
}

AutomationClient::Await AutomationClient::AwaitAnswer(int64_t id, WireIncoming& answer) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(callTimeoutMs_);
  AwaitingScope awaiting(awaiting_);
  for (;;) {
    bool gotAnswer = false;
    const int left = MillisecondsLeft(deadline);
    // With a wait hook, only what has arrived is read; the hook waits.
    if (!ReadOne(waitHook_ ? 0 : left, answer, gotAnswer)) {
      if (!socket_.IsOpen()) return Await::kBroken;
      const int still = MillisecondsLeft(deadline);
      if (still == 0) return Await::kTimedOut;
      WaitThroughHook(still);
      continue;
    }
    if (!gotAnswer) continue;
    if (answer.id == id) {
      answeredUpTo_ = id;
      return Await::kAnswered;
    }
    // The engine answers in order: an earlier answer is one of a call given
    // up; anything else means the stream is out of step.
    if (!AcceptLateAnswer(std::move(answer))) {
      Close();
      return Await::kBroken;
    }
  }
}

bool AutomationClient::AcceptLateAnswer(WireIncoming answer) {
  const std::optional<int64_t> id = answer.id;
  if (!id || *id <= answeredUpTo_ || *id > lastGivenUp_) return false;
  answeredUpTo_ = *id;
  if (lateAnswers_.size() == kMaxLateAnswers) lateAnswers_.pop_front();
  lateAnswers_.push_back(std::move(answer));
  if (lateAnswerHook_) lateAnswerHook_();
  return true;
}

std::optional<WireIncoming> AutomationClient::TakeLateAnswer(int64_t id) {
  for (auto it = lateAnswers_.begin(); it != lateAnswers_.end(); ++it) {
    if (it->id != id) continue;
    WireIncoming answer = std::move(*it);
    lateAnswers_.erase(it);
    return answer;
  }
  return std::nullopt;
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

void AutomationClient::ReadArrived(int timeoutMs, std::optional<Clock::time_point> until) {
  int wait = timeoutMs;
  // One line at least is read, whatever the bound.
  for (bool first = true; socket_.IsOpen(); first = false) {
    if (!first && until && (Clock::now() >= *until || pending_.size() >= kMaxReadAhead)) break;
    WireIncoming stray;
    bool gotAnswer = false;
    if (!ReadOne(wait, stray, gotAnswer)) break;
    // An answer outside a call is a late one, or the stream is out of
    // step.
    if (gotAnswer && !AcceptLateAnswer(std::move(stray))) {
      Close();
      break;
    }
    wait = 0;
  }
}

bool AutomationClient::CatchUp(int timeoutMs) {
  if (awaiting_) return !NotAnswering();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  {
    AwaitingScope awaiting(awaiting_);
    while (NotAnswering()) {
      if (waitHook_) ReadArrived(0, std::nullopt);
      if (!NotAnswering()) break;
      const int left = MillisecondsLeft(deadline);
      if (left == 0) break;
      if (!WaitThroughHook(left)) ReadArrived(left, std::nullopt);
    }
  }
  if (!pending_.empty() && callDepth_ == 0 && !delivering_ && eventsPendingHook_) eventsPendingHook_();
  return !NotAnswering();
}

bool AutomationClient::Poll(int timeoutMs) {
  // A wait under way reads the socket itself; what it meets is delivered
  // after it.
  if (awaiting_) return socket_.IsOpen();
  std::optional<Clock::time_point> readUntil, deliverUntil;
  if (sliceMs_ > 0) {
    const Clock::time_point now = Clock::now();
    readUntil = now + std::chrono::microseconds(sliceMs_ * 500);
    deliverUntil = now + std::chrono::milliseconds(sliceMs_);
  }
  ReadArrived(pending_.empty() ? timeoutMs : 0, readUntil);
  if (callDepth_ == 0 && !delivering_) {
    Deliver(deliverUntil);
    // What is left (queued, or read but not yet taken from the buffer,
    // where a read notifier does not see it) comes with the next slice.
    if ((!pending_.empty() || socket_.HasBuffered()) && eventsPendingHook_) eventsPendingHook_();
  }
  return socket_.IsOpen();
}

void AutomationClient::Deliver(std::optional<Clock::time_point> until) {
  struct Delivering {
    bool& flag;
    explicit Delivering(bool& f) : flag(f) { flag = true; }
    ~Delivering() { flag = false; }
  } delivering(delivering_);
  bool first = true;
  while (!pending_.empty() && (first || !until || Clock::now() < *until)) {
    first = false;
    WireIncoming event = std::move(pending_.front());
    pending_.pop_front();
    if (eventHandler_) eventHandler_(event);
  }
}

}  // namespace platform::ipc
