/*
 * Server side of one automation connection. All of its state is touched on one asio strand, except
 * the event counts, which eventMutex_ guards because SendEvent is called from other threads. Lines
 * read from the socket go through a LineFramer and are handled one at a time. A create builds the
 * object once the calls of ended links are done, and a call runs through runBlocking, with reading
 * paused while either is under way. Answers and events queue in outgoing_ and are written in
 * batches. Close ends I/O; Release then hands the object Disconnected off the strand and finally
 * removes the connection from context_->live.
 */
#include "platform/ipc/automation_connection.h"

#include <poll.h>

#include <atomic>
#include <utility>

#include "platform/files/bounded_read.h"
#include "platform/ipc/variant_json.h"

namespace platform::ipc {

namespace {

// Lines sent in one write at most (more when one line is longer).
constexpr size_t kWriteBatchBytes = 256 * 1024;

// The object's way back to its connection. It holds the connection weakly:
// the object may outlive the connection, and must not keep it alive.
class ConnectionChannel : public EventChannel {
 public:
  // Holding a weak_ptr lets the connection end and be freed while the object still holds its
  // channel.
  explicit ConnectionChannel(std::weak_ptr<AutomationConnection> connection) : connection_(std::move(connection)) {}

  Outcome Send(std::string line, Weight weight) override {
    const std::shared_ptr<AutomationConnection> connection = connection_.lock();
    // Once the connection is gone, every event answers kClosed.
    return connection ? connection->SendEvent(std::move(line), weight) : Outcome::kClosed;
  }
  void FellBehind() override {
    if (const std::shared_ptr<AutomationConnection> connection = connection_.lock())
      connection->FellBehind("its events could not be handed over in time");
  }

 private:
  std::weak_ptr<AutomationConnection> connection_;
};

}  // namespace

// The framer refuses lines longer than maxRequestBytes.
AutomationConnection::AutomationConnection(Socket socket, PeerCredentials peer,
                                           std::shared_ptr<ConnectionContext> context)
    : strand_(socket.get_executor()),
      socket_(std::move(socket)),
      peer_(std::move(peer)),
      context_(std::move(context)),
      framer_(context_->options.maxRequestBytes) {}

void AutomationConnection::Start() {
  // Posted so that reading starts on the strand, like every other touch of the connection's state.
  asio::post(strand_, [self = shared_from_this()] { self->Read(); });
}

void AutomationConnection::Finish() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->closed_) return;
    // While finishing, no more lines are handled; the connection closes once the lines already
    // queued are written, here at once if none are.
    self->finishing_ = true;
    if (!self->writing_ && self->outgoing_.empty()) self->Close();
  });
}

void AutomationConnection::Abort() {
  asio::post(strand_, [self = shared_from_this()] { self->Close(); });
}

void AutomationConnection::FellBehind(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // Set at once under the lock, so events sent from other threads are refused from now on,
    // before Drop gets to run on the strand.
    refusingEvents_ = true;
  }
  asio::post(strand_, [self = shared_from_this(), why] { self->Drop(why, true); });
}

EventChannel::Outcome AutomationConnection::SendEvent(std::string line, EventChannel::Weight weight) {
  using Outcome = EventChannel::Outcome;
  // The +1 counts the newline that Queue adds.
  const size_t bytes = line.size() + 1;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (refusingEvents_) return Outcome::kClosed;
    const AutomationServerOptions& options = context_->options;
    // Log events stop at lower limits and are only skipped. Example: with logQueuedEvents 100 and
    // 100 events queued, a log event is skipped while another event is still queued up to
    // maxQueuedEvents.
    if (weight == EventChannel::Weight::kLog &&
        (queuedEvents_ + 1 > options.logQueuedEvents || queuedBytes_ + bytes > options.logQueuedBytes))
      return Outcome::kSkipped;
    // Beyond the general limits the client has fallen behind: the event is refused and the whole
    // connection is dropped.
    if (queuedEvents_ + 1 > options.maxQueuedEvents || queuedBytes_ + bytes > options.maxQueuedBytes) {
      refusingEvents_ = true;
      overflow = true;
    } else {
      // Counted here, under the lock and before the line reaches the strand; OnWrite takes the
      // count off once the line is written.
      ++queuedEvents_;
      queuedBytes_ += bytes;
    }
  }
  if (overflow) {
    asio::post(strand_, [self = shared_from_this()] { self->Drop("its queue of unsent events is full", true); });
    return Outcome::kClosed;
  }
  asio::post(strand_, [self = shared_from_this(), line = std::move(line)]() mutable {
    self->Queue(std::move(line), true);
  });
  return Outcome::kQueued;
}

// --- Reading ---------------------------------------------------------------

void AutomationConnection::Read() {
  // One request at a time: no read is started while a call or a create runs, and ProcessLines
  // starts one again when they end.
  if (reading_ || closed_ || finishing_ || callRunning_ || creating_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(readBuffer_),
                          asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& error,
                                                                                   size_t bytes) {
                            self->OnRead(error, bytes);
                          }));
}

void AutomationConnection::OnRead(const asio::error_code& error, size_t bytes) {
  reading_ = false;
  // While finishing, data that has arrived is not handled.
  if (closed_ || finishing_) return;
  if (error) {
    // The peer going away is the normal end of a connection.
    Close();
    return;
  }
  framer_.Append(std::string_view(readBuffer_.data(), bytes));
  ProcessLines();
}

void AutomationConnection::ProcessLines() {
  std::string line;
  // Stops as soon as a call or create starts; the lines still in the framer wait for the
  // ProcessLines run at its end.
  while (!callRunning_ && !creating_ && !closed_ && !finishing_) {
    const LineFramer::Next next = framer_.Take(line);
    if (next == LineFramer::Next::kNone) break;
    if (next == LineFramer::Next::kTooLong) {
      // An over-long line is refused and the lines after it are still handled.
      RefuseTooLongLine();
      continue;
    }
    HandleLine(line);
  }
  Read();
}

void AutomationConnection::RefuseTooLongLine() {
  // The framer keeps the start of an over-long line, so the refusal can carry the request's
  // identifier when one is found there.
  const nlohmann::json id = ReadLeadingRequestId(framer_.TooLongHead());
  const std::string request = id.is_null() ? "a request" : "request " + id.dump();
  context_->Log("automation " + request + " refused (" + Who() + "): a line " +
                platform::files::TooLargeText(context_->options.maxRequestBytes));
  Answer(ComposeRefusal(id));
}

void AutomationConnection::HandleLine(const std::string& line) {
  WireRequest request;
  if (!ParseRequest(line, request)) {
    // The refusal carries whatever identifier the parse got from the line.
    Answer(ComposeRefusal(request.id));
    return;
  }
  if (request.kind == WireRequest::Kind::kCreate)
    Create(request);
  else
    Call(request);
}

// --- Requests ---------------------------------------------------------------

void AutomationConnection::Create(const WireRequest& request) {
  // One object per connection: a second create is refused, as is any create when no create hook is
  // set.
  if (object_ || !context_->hooks.create) {
    Answer(ComposeRefusal(request.id));
    return;
  }
  if (PeerGone()) {
    Close();
    return;
  }
  // A program attaching again after its link ended reads the configuration
  // at once: a change its old link still carries out must be in it.
  creating_ = true;
  // creating_ holds ProcessLines back; the callback runs on this strand once every other
  // connection has answered.
  AfterCallsOfEndedLinks([self = shared_from_this(), request] {
    self->creating_ = false;
    if (self->closed_) return;
    self->MakeObject(request);
    self->ProcessLines();
  });
}

void AutomationConnection::MakeObject(const WireRequest& request) {
  try {
    // The channel holds this connection weakly, so the object does not keep it alive.
    object_ = context_->hooks.create(request.className, std::make_shared<ConnectionChannel>(weak_from_this()));
  } catch (...) {
    object_.reset();
  }
  if (!object_) {
    Answer(ComposeRefusal(request.id));
    return;
  }
  // A create's answer carries S_OK, no result and no out values.
  Answer(ComposeAnswer(request.id, ZorasvcLib::S_OK, nullptr, nlohmann::json::array()));
}

void AutomationConnection::Call(const WireRequest& request) {
  const ZorasvcLib::WireMember* member =
      object_ ? ZorasvcLib::FindMember(object_->Members(), request.member, request.memberKind) : nullptr;
  if (member == nullptr || !ArgsFitMember(request.args, *member)) {
    Answer(ComposeRefusal(request.id));
    return;
  }
  // Work whose asker has gone is not started: it would outlive its client,
  // and a change the program was told may not have been made would be made
  // after it had read the configuration again.
  if (PeerGone()) {
    Close();
    return;
  }
  callRunning_ = true;
  // The job holds its own share of the object, so the object outlives a Close that happens during
  // the call.
  auto job = [self = shared_from_this(), object = object_, member, id = request.id, args = request.args] {
    std::string answer;
    try {
      AutomationObject::Answer done = object->Invoke(*member, args);
      // A result goes into the answer only when the member declares one.
      const bool hasResult = member->result != ZorasvcLib::WireType::kNone;
      answer = ComposeAnswer(id, done.hr, hasResult ? &done.result : nullptr, done.outs);
    } catch (...) {
      answer = ComposeRefusal(id);
    }
    // The answer goes back through the strand, where CallEnded first lets any waiting create go
    // on.
    asio::post(self->strand_, [self, answer = std::move(answer)]() mutable {
      self->CallEnded();
      // A close during the call skipped Release because callRunning_ was set, so the release
      // happens here.
      if (self->closed_) {
        self->Release();
        return;
      }
      self->Answer(std::move(answer));
      self->ProcessLines();
    });
  };
  // When the runner will not take the job, the call ends at once with a refusal.
  if (!RunOffThread(std::move(job))) {
    CallEnded();
    Answer(ComposeRefusal(request.id));
  }
}

void AutomationConnection::CallEnded() {
  callRunning_ = false;
  std::vector<std::function<void()>> waiters;
  // The list is swapped out before the waiters run, so it is left empty for the next call.
  waiters.swap(endedCallWaiters_);
  for (const std::function<void()>& done : waiters) done();
}

bool AutomationConnection::PeerGone() const {
  if (closed_) return true;
  // poll always reports POLLHUP and POLLERR even when no events are asked for, and a timeout of 0
  // does not wait. native_handle is not const, hence the cast.
  pollfd entry{const_cast<Socket&>(socket_).native_handle(), 0, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

void AutomationConnection::AfterCallsOfEndedLinks(std::function<void()> then) {
  std::vector<std::shared_ptr<AutomationConnection>> others;
  {
    std::lock_guard<std::mutex> lock(context_->mutex);
    for (const std::shared_ptr<AutomationConnection>& other : context_->live)
      if (other.get() != this) others.push_back(other);
  }
  // One share for each other connection, and one for this function, so
  // that |then| cannot run before every connection has been asked.
  auto left = std::make_shared<std::atomic<size_t>>(others.size() + 1);
  auto one = [self = shared_from_this(), left, then = std::move(then)] {
    // fetch_sub returns the value before the decrement, so 1 means this was the last share.
    if (left->fetch_sub(1) == 1) asio::post(self->strand_, then);
  };
  for (const std::shared_ptr<AutomationConnection>& other : others)
    asio::post(other->strand_, [other, one] { other->WhenEndedLinkIdle(one); });
  one();
}

void AutomationConnection::WhenEndedLinkIdle(std::function<void()> done) {
  // Only a connection whose call is running for a peer that has gone holds the create back; any
  // other answers at once.
  if (callRunning_ && PeerGone()) {
    endedCallWaiters_.push_back(std::move(done));
    return;
  }
  done();
}

bool AutomationConnection::RunOffThread(std::function<void()> job) {
  if (!context_->hooks.runBlocking) {
    // Without a runner the job runs here, on the strand, which blocks the connection's I/O until
    // it returns.
    job();
    return true;
  }
  return context_->hooks.runBlocking(std::move(job));
}

void AutomationConnection::Answer(std::string line) { Queue(std::move(line), false); }

// --- Writing ----------------------------------------------------------------

void AutomationConnection::Queue(std::string line, bool event) {
  if (closed_) return;
  // The newline goes on here, matching the byte that SendEvent already counted.
  line += '\n';
  outgoing_.push_back(Outgoing{std::move(line), event});
  Write();
}

void AutomationConnection::Write() {
  if (writing_ || closed_ || outgoing_.empty()) return;
  writeBuffer_.clear();
  size_t events = 0;
  size_t eventBytes = 0;
  // Lines join one write up to kWriteBatchBytes; the first line is always taken, even when it
  // alone is larger.
  while (!outgoing_.empty() &&
         (writeBuffer_.empty() || writeBuffer_.size() + outgoing_.front().line.size() <= kWriteBatchBytes)) {
    Outgoing& next = outgoing_.front();
    if (next.event) {
      ++events;
      eventBytes += next.line.size();
    }
    // A line alone (a whole configuration, say) is written from where it
    // lies; its buffer goes once it is written.
    if (writeBuffer_.empty()) {
      // Swapping moves the line's buffer into writeBuffer_ without copying it.
      writeBuffer_.swap(next.line);
    } else {
      writeBuffer_ += next.line;
    }
    outgoing_.pop_front();
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(writeBuffer_),
                    asio::bind_executor(strand_, [self = shared_from_this(), events, eventBytes](
                                                     const asio::error_code& error, size_t) {
                      self->OnWrite(error, events, eventBytes);
                    }));
}

void AutomationConnection::OnWrite(const asio::error_code& error, size_t events, size_t eventBytes) {
  writing_ = false;
  // A long line written (a whole configuration) is not kept as the buffer
  // of every later, short one.
  if (writeBuffer_.capacity() > kWriteBatchBytes) std::string().swap(writeBuffer_);
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // The counts come off even after an error or a close, so they track only what is still queued.
    queuedEvents_ -= events;
    queuedBytes_ -= eventBytes;
  }
  if (closed_) return;
  if (error) {
    Drop("cannot write to it: " + error.message());
    return;
  }
  // A finish completes once nothing is left to write.
  if (outgoing_.empty() && finishing_) {
    Close();
    return;
  }
  Write();
}

// --- Ending -------------------------------------------------------------------

void AutomationConnection::Drop(const std::string& why, bool fellBehind) {
  if (closed_) return;
  // Recorded for Ended, which reports a connection dropped for falling behind apart from one whose
  // client left.
  fellBehind_ = fellBehind;
  context_->Log("automation client dropped (" + Who() + "): " + why);
  Close();
}

void AutomationConnection::Close() {
  if (closed_) return;
  closed_ = true;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // Refused before the socket closes, so no event is queued for a connection that cannot write
    // it.
    refusingEvents_ = true;
  }
  asio::error_code ignored;
  socket_.close(ignored);
  // Lines not yet written are thrown away.
  outgoing_.clear();
  // A call still running releases the object when it returns.
  if (!callRunning_) Release();
}

void AutomationConnection::Release() {
  // Moved out, so object_ is empty afterwards and the object's release is started only once.
  std::shared_ptr<AutomationObject> object = std::move(object_);
  if (!object) {
    Ended();
    return;
  }
  auto job = [self = shared_from_this(), object] {
    try {
      // An exception from Disconnected is swallowed so that Ended still runs.
      object->Disconnected();
    } catch (...) {
    }
    self->Ended();
  };
  // A runner that refuses (the engine is ending) leaves the release to
  // this thread.
  std::function<void()> fallback = job;
  if (!RunOffThread(std::move(job))) fallback();
}

void AutomationConnection::Ended() {
  // kDropped when the connection fell behind, kLeft otherwise.
  if (context_->hooks.clientDisconnected)
    context_->hooks.clientDisconnected(fellBehind_ ? ClientEnd::kDropped : ClientEnd::kLeft);
  {
    std::lock_guard<std::mutex> lock(context_->mutex);
    context_->live.erase(shared_from_this());
  }
  // Wakes whatever waits on context_->ended for connections to leave context_->live.
  context_->ended.notify_all();
}

std::string AutomationConnection::Who() const {
  return "uid " + std::to_string(peer_.uid) + ", pid " + std::to_string(peer_.pid);
}

}  // namespace platform::ipc
