#include "admin/monitor/engine_client.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "idl/parameter_list.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/event_reader.h"
#include "platform/ipc/peer_policy.h"

namespace ZORASRV {

namespace {

using platform::ipc::WireIncoming;

// How long the probe after a failed start waits for the engine's answer.
constexpr int kProbeCallMs = 1000;
// Delivering events and answers takes at most about this long at a time.
constexpr int kDeliverySliceMs = 30;
// Lines read ahead of their delivery at most; beyond it the engine keeps
// them (and gives way with its log lines first).
constexpr size_t kMaxReadAhead = 4096;
// How long a request line may take to be written: the engine reads its
// requests as they come, so only a stopped engine with a full socket
// makes a write wait.
constexpr int kWriteLimitMs = 1000;
// How often a start under way looks at the engine it started.
constexpr int kStartWatchMs = 50;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// Gives the client's calls another time-out while it lives and puts the one
// they had back when it ends, however the scope is left.
class TCallTimeoutScope {
 public:
  TCallTimeoutScope(platform::ipc::AutomationClient& client, int milliseconds)
      : client_(client), saved_(client.CallTimeout()) {
    client_.SetCallTimeout(milliseconds);
  }
  ~TCallTimeoutScope() { client_.SetCallTimeout(saved_); }
  TCallTimeoutScope(const TCallTimeoutScope&) = delete;
  TCallTimeoutScope& operator=(const TCallTimeoutScope&) = delete;

 private:
  platform::ipc::AutomationClient& client_;
  const int saved_;
};

// A late answer to a change: whether the engine carried it out.
bool Applied(const WireIncoming& answer) {
  return answer.hr == ZorasvcLib::S_OK &&
         (!answer.hasResult || (answer.result.is_boolean() && answer.result.get<bool>()));
}

WireIncoming NoAnswer() {
  WireIncoming none;
  none.hr = ZorasvcLib::E_FAIL;
  return none;
}

}  // namespace

bool ConnectionRefusedToUser(const std::string& error, int errorCode) {
  // The engine closes the connections of users who are not administrators
  // without a word; a socket or folder closed to the user refuses at once.
  return errorCode == EACCES || errorCode == EPERM ||
         (errorCode == 0 && error.find("did not answer") != std::string::npos);
}

// Each event becomes its signal of the same name. The slots catch what
// their handlers throw (FollowEvent): nothing passes through Qt's signal
// machinery.
class TEngineClient::EventSignals : public ZorasvcLib::IZServerEvents {
 public:
  explicit EventSignals(TEngineClient& c) : c_(c) {}

#define ZSERVER_EVENT(NAME, DISPID, USE, ...)                                                           \
  static_assert(std::is_same_v<decltype(&TEngineClient::NAME), void(TEngineClient::*) IDL_PARAMETERS(__VA_ARGS__)>, \
                "the signal " #NAME " is typed as its event");                                         \
  void NAME IDL_PARAMETERS(__VA_ARGS__) override { emit c_.NAME(IDL_ARGUMENTS(__VA_ARGS__)); }
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT

 private:
  TEngineClient& c_;
};

TEngineClient::TEngineClient(QObject* parent)
    : QObject(parent),
      client_(std::make_shared<platform::ipc::AutomationClient>()),
      signals_(std::make_unique<EventSignals>(*this)) {
  client_->SetCallTimeout(kUserCallMs);
  reattachTimer_ = new QTimer(this);
  reattachTimer_->setInterval(kReattachMs);
  connect(reattachTimer_, &QTimer::timeout, this, [this] { Reattach(); });
  deadlineTimer_ = new QTimer(this);
  deadlineTimer_->setSingleShot(true);
  connect(deadlineTimer_, &QTimer::timeout, this, [this] { OnDeadline(); });
  quietTimer_ = new QTimer(this);
  quietTimer_->setSingleShot(true);
  connect(quietTimer_, &QTimer::timeout, this, [this] {
    // What has arrived is no silence.
    ReadArrived(true);
    FollowQuiet();
  });
}

TEngineClient::~TEngineClient() = default;

bool TEngineClient::Remember(bool connected, std::string& error, int code) {
  refusedToUser_ = !connected && ConnectionRefusedToUser(error, code);
  if (!connected) return false;
  Adopt();
  return true;
}

std::optional<uid_t> TEngineClient::EngineUser() const {
  platform::ipc::PeerCredentials peer;
  if (!client_->IsConnected() || !platform::ipc::ReadPeerCredentials(client_->Handle(), peer)) return std::nullopt;
  return peer.uid;
}

bool TEngineClient::Connect(const platform::service::Registration& registration, std::string& error) {
  registration_ = registration;
  socketPath_ = platform::ipc::AutomationSocketPath(registration);
  engineHome_ = registration.home;
  int code = 0;
  bool connected = false;
  {
    TCallTimeoutScope bound(*client_, kUserCallMs);
    connected = platform::ipc::ConnectToEngine(*client_, "ZServer", registration, &error, TEngineClient::kEngineStartMs,
                                               &engineEndedAtStart_);
  }
  startTried_ = engineEndedAtStart_;
  if (engineEndedAtStart_) return false;
  if (!connected) {
    // ConnectToEngine does not hand out the errno; a second plain attempt
    // tells a refused socket from a missing engine.
    std::string again;
    platform::ipc::AutomationClient probe;
    probe.SetCallTimeout(kProbeCallMs);
    probe.Connect(socketPath_, "ZServer", &again, &code);
    // Nobody listening, it started the engine unless systemd is to.
    startTried_ = registration.localService.empty() && (code == ENOENT || code == ECONNREFUSED);
  }
  return Remember(connected, error, code);
}

bool TEngineClient::Connect(std::string& error) {
  const std::string path = platform::service::RegistrationPaths::Defaults().file;
  std::string why;
  const std::optional<platform::service::Registration> registration = platform::service::ReadRegistration(path, &why);
  if (!registration) {
    // Without a registration only an explicitly named socket can be used.
    const char* socket = std::getenv(platform::ipc::kAutomationSocketVariable);
    if (socket != nullptr && *socket != '\0') return ConnectSocket(socket, error);
    // A file that is there but cannot be used is not a missing one.
    const bool missing = why.size() >= 11 && why.compare(why.size() - 11, 11, " is missing") == 0;
    refusedToUser_ = startTried_ = false;
    error = LangFilled(missing ? kLangEngineNotRegisteredReason : kLangRegistrationEngineCannotUsedReason,
                       {{"REASON", why}});
    return false;
  }
  return Connect(*registration, error);
}

bool TEngineClient::ConnectSocket(const std::string& socketPath, std::string& error) {
  socketPath_ = socketPath;
  startTried_ = false;
  int code = 0;
  bool connected = false;
  {
    TCallTimeoutScope bound(*client_, kUserCallMs);
    connected = client_->Connect(socketPath, "ZServer", &error, &code);
  }
  return Remember(connected, error, code);
}

void TEngineClient::StartEngine(TStarted done) {
  if (Starting()) return;
  startDone_ = std::move(done);
  if (link_ != TLink::kGone) return FinishStart(true, {});
  engineEndedAtStart_ = refusedToUser_ = startTried_ = false;
  startError_.clear();
  // An attempt to attach under way gives way to the start.
  if (client_->IsConnected()) LoseLink();
  int code = 0;
  createId_ = client_->Open(socketPath_, "ZServer", &startError_, &code);
  startDeadline_ = Clock::now() + std::chrono::milliseconds(userCallMs_);
  if (createId_) {
    // An engine listens: its first answer attaches the window.
    createDeadline_ = startDeadline_;
    Watch();
    ScheduleDeadline();
  } else if (!platform::ipc::NobodyListens(code) || !registration_ || !registration_->localService.empty()) {
    // Closed to this user, or systemd's to start.
    refusedToUser_ = ConnectionRefusedToUser(startError_, code);
    return FinishStart(false, startError_);
  } else {
    startingEngine_ = std::make_unique<platform::ipc::StartingEngine>();
    if (!startingEngine_->Start(*registration_, &startError_)) return FinishStart(false, startError_);
    startTried_ = true;
    startDeadline_ = Clock::now() + std::chrono::milliseconds(kEngineStartMs);
  }
  if (!startTimer_) {
    startTimer_ = new QTimer(this);
    startTimer_->setInterval(kStartWatchMs);
    connect(startTimer_, &QTimer::timeout, this, [this] { WatchStart(); });
  }
  startTimer_->start();
}

void TEngineClient::WatchStart() {
  if (link_ == TLink::kAttached) return FinishStart(true, {});
  // The engine it started may have opened its socket: tried at once, not a
  // period of the attempts to attach later.
  if (startingEngine_ && !client_->IsConnected()) {
    int code = 0;
    createId_ = client_->Open(socketPath_, "ZServer", &startError_, &code);
    if (createId_) {
      createDeadline_ = Clock::now() + std::chrono::milliseconds(userCallMs_);
      Watch();
      ScheduleDeadline();
      ReadArrived(false);
    }
  }
  if (startingEngine_ && !startingEngine_->Runs()) {
    engineEndedAtStart_ = true;
    return FinishStart(false, startingEngine_->EndedText());
  }
  if (Clock::now() < startDeadline_) return;
  // A socket that was there and never answered: the engine's words as the
  // blocking connect gives them.
  if (startError_.empty()) {
    startError_ = LangFilled(kLangEngineDidNotAnswerSocket, {{"SOCKET", socketPath_}});
    // The engine closes a user who is not an administrator unanswered.
    refusedToUser_ = true;
  }
  FinishStart(false, startError_);
}

void TEngineClient::FinishStart(bool attached, const std::string& error) {
  if (startTimer_) startTimer_->stop();
  startingEngine_.reset();
  TStarted done = std::move(startDone_);
  startDone_ = nullptr;
  Post(TDelivery{false, [done = std::move(done), attached, error] {
                   if (done) done(attached, error);
                 }});
}

void TEngineClient::Adopt() {
  createId_.reset();
  created_ = true;
  Watch();
  Decide();
}

void TEngineClient::Reattach() {
  if (client_->IsConnected() || socketPath_.empty()) return;
  createId_ = client_->Open(socketPath_, "ZServer");
  // Nobody listens there yet: the next attempt comes with the timer.
  if (!createId_) return;
  // An engine that is there answers at once; a busy one on a loaded
  // machine may take seconds, and nothing waits for it meanwhile.
  createDeadline_ = Clock::now() + std::chrono::milliseconds(userCallMs_);
  Watch();
  ScheduleDeadline();
  // The engine may have answered already.
  ReadArrived(false);
}

void TEngineClient::Watch() {
  delete notifier_;
  notifier_ = new QSocketNotifier(client_->Handle(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadArrived(false); });
  readPaused_ = false;
}

ZorasvcLib::IZServerEvents& TEngineClient::Events() { return *signals_; }

void TEngineClient::ReportEventFailure(const std::string& text) {
  LogException(TMyException(text));
  emit eventFailed(QString::fromStdString(text));
}

void TEngineClient::SetFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

size_t TEngineClient::UnsettledChangesForTesting() const {
  return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(), [](const TPending& request) {
    return request.givenUp && request.request.change;
  }));
}

int TEngineClient::SilentForMs() const {
  // The engine answers in order: the oldest request sent is owed longest.
  for (const TPending& request : pending_) {
    if (!request.id) continue;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request.asked).count());
  }
  return 0;
}

void TEngineClient::FollowQuiet() {
  const int owed = client_->IsConnected() && created_ ? SilentForMs() : 0;
  const bool quiet = owed >= kQuietMs;
  if (quiet != quiet_) {
    quiet_ = quiet;
    Post(TDelivery{false, [this] { emit quietChanged(); }});
  }
  const bool owing = std::any_of(pending_.begin(), pending_.end(), [](const TPending& r) { return r.id.has_value(); });
  if (quiet || !owing || !client_->IsConnected()) {
    quietTimer_->stop();
    return;
  }
  // A moment past the second: an answer that came by then ends nothing.
  quietTimer_->start(kQuietMs - owed + 1);
}

// ---------------------------------------------------------------- requests

void TEngineClient::Send(std::vector<TRequest> requests, TAsker asker, TAnswersDone done) {
  const bool change = std::any_of(requests.begin(), requests.end(), [](const TRequest& r) { return r.change; });
  SendWithin(std::move(requests), change ? TAsker::kUser : asker,
             asker == TAsker::kRefresh && !change ? kPollCallMs : userCallMs_, std::move(done));
}

int64_t TEngineClient::SendWithin(std::vector<TRequest> requests, TAsker asker, int boundMs, TAnswersDone done) {
  const int64_t number = nextBatch_++;
  TBatch& batch = batches_[number];
  batch.asker = asker;
  batch.done = std::move(done);
  batch.answers.assign(requests.size(), NoAnswer());
  batch.open = requests.size();
  for (const TRequest& request : requests) batch.change = batch.change || request.change;

  std::optional<TEnd> refused;
  if (link_ == TLink::kGone || left_) {
    // Nothing goes to an engine the program has left: its answer would
    // meet a closed socket.
    refused = TEnd::kNotSent;
  } else if (asker == TAsker::kRefresh && link_ == TLink::kNotAnswering) {
    // A refresh is skipped; the user's and the window's requests are held.
    refused = TEnd::kNotSent;
  } else if (batch.change) {
    // One change waits for its word at a time.
    for (const TPending& waiting : pending_) {
      if (waiting.givenUp || !batches_.at(waiting.batch).change) continue;
      refused = TEnd::kBusy;
      break;
    }
  }
  const Clock::time_point now = Clock::now();
  const auto bound = std::chrono::milliseconds(boundMs);
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string member(requests[i].member ? requests[i].member->name : std::string_view("?"));
    if (refused || !requests[i].member) {
      Fail(number, i, member, refused.value_or(TEnd::kNotSent));
      continue;
    }
    pending_.push_back(TPending{number, i, std::nullopt, std::move(requests[i]), member, now, now + bound});
  }
  FinishIfDone(number);
  SendHeld();
  ScheduleDeadline();
  return number;
}

void TEngineClient::SendHeld() {
  // Nothing is sent to an engine that owes an answer it did not give in
  // time: the user's requests wait for it, within their own bound.
  if (!client_->IsConnected() || !created_) return;
  if (std::any_of(pending_.begin(), pending_.end(), [](const TPending& request) { return request.givenUp; })) return;
  for (TPending& request : pending_) {
    if (request.id) continue;
    request.id = client_->Send(*request.request.member, request.request.args, kWriteLimitMs);
    if (!request.id) {
      LoseLink();
      return;
    }
    request.request.args = nlohmann::json();
  }
}

void TEngineClient::ScheduleDeadline() {
  FollowQuiet();
  std::optional<Clock::time_point> next;
  if (createId_) next = createDeadline_;
  for (const TPending& request : pending_)
    if (!request.givenUp && (!next || request.deadline < *next)) next = request.deadline;
  if (!next) {
    deadlineTimer_->stop();
    return;
  }
  // A moment past the bound: what arrived by then counts as in time.
  deadlineTimer_->start(MillisecondsLeft(*next) + 1);
}

void TEngineClient::OnDeadline() {
  // An answer that has arrived is no silence, however much came before it.
  ReadArrived(true);
  const Clock::time_point now = Clock::now();
  if (createId_ && now >= createDeadline_) {
    // The engine did not answer the new connection: the next attempt comes
    // with the timer.
    LoseLink();
    return;
  }
  std::vector<std::pair<int64_t, size_t>> late;
  std::vector<std::string> lateMembers;
  std::vector<TEnd> ends;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->givenUp || now < it->deadline) {
      ++it;
      continue;
    }
    late.emplace_back(it->batch, it->index);
    lateMembers.push_back(it->member);
    if (it->id) {
      // Its answer may still come: it is kept to be matched.
      it->givenUp = true;
      ends.push_back(TEnd::kGivenUp);
      ++it;
    } else {
      ends.push_back(TEnd::kNotSent);
      it = pending_.erase(it);
    }
  }
  Decide();
  for (size_t i = 0; i < late.size(); ++i) Fail(late[i].first, late[i].second, lateMembers[i], ends[i]);
  for (const auto& [batch, index] : late) FinishIfDone(batch);
  ScheduleDeadline();
}

// ---------------------------------------------------------------- reading

void TEngineClient::ReadArrived(bool all) {
  if (!client_->IsConnected()) return;
  const size_t waiting = deliveries_.size();
  const size_t room =
      all ? std::numeric_limits<size_t>::max() : (waiting < kMaxReadAhead ? kMaxReadAhead - waiting : 0);
  if (room == 0) {
    // The deliveries take up reading again once they have caught up.
    if (notifier_) notifier_->setEnabled(false);
    readPaused_ = true;
    return;
  }
  const bool open = client_->Read([this](WireIncoming incoming) { Take(std::move(incoming)); }, room);
  if (!open) {
    LoseLink();
    return;
  }
  // Lines left in the buffer are no news to the notifier.
  if (client_->LinesLeft()) QTimer::singleShot(0, this, [this] { ReadArrived(false); });
  SendHeld();
  Decide();
  ScheduleDeadline();
}

void TEngineClient::Take(WireIncoming incoming) {
  if (incoming.kind == WireIncoming::Kind::kEvent) {
    Post(
        TDelivery{true, [this, event = std::move(incoming)] { platform::ipc::DeliverZServerEvent(event, *signals_); }});
    return;
  }
  TakeAnswer(std::move(incoming));
}

void TEngineClient::TakeAnswer(WireIncoming answer) {
  if (createId_ && answer.id == createId_) {
    createId_.reset();
    if (answer.hr == ZorasvcLib::S_OK) {
      created_ = true;
    } else {
      // Refused: the connection is no link, and the attempts go on.
      client_->Close();
    }
    return;
  }
  // The engine answers in order: the answer is the oldest request's.
  auto request = std::find_if(pending_.begin(), pending_.end(),
                              [&](const TPending& waiting) { return waiting.id && waiting.id == answer.id; });
  if (request == pending_.end()) {
    // The stream is out of step: nothing it says can be matched any more.
    client_->Close();
    return;
  }
  const TPending taken = std::move(*request);
  pending_.erase(request);
  if (!taken.givenUp) {
    Answer(taken.batch, taken.index, taken.member, std::move(answer));
    FinishIfDone(taken.batch);
    return;
  }
  if (taken.request.change) {
    const bool applied = Applied(answer);
    Post(TDelivery{false, [this, member = taken.member, applied] { emit changeSettled(member, true, applied); }});
  }
}

// ---------------------------------------------------------------- the link

void TEngineClient::LoseLink() {
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  readPaused_ = false;
  client_->Close();
  createId_.reset();
  created_ = false;
  std::deque<TPending> ended;
  ended.swap(pending_);
  Decide();
  for (const TPending& request : ended) {
    if (request.givenUp) {
      if (request.request.change)
        Post(TDelivery{false, [this, member = request.member] { emit changeSettled(member, false, false); }});
      continue;
    }
    Fail(request.batch, request.index, request.member, request.id ? TEnd::kLost : TEnd::kNotSent);
  }
  for (const TPending& request : ended) FinishIfDone(request.batch);
  ScheduleDeadline();
}

void TEngineClient::Decide() {
  TLink now = TLink::kAttached;
  if (!client_->IsConnected() || !created_) {
    now = TLink::kGone;
  } else if (std::any_of(pending_.begin(), pending_.end(), [](const TPending& request) { return request.givenUp; })) {
    now = TLink::kNotAnswering;
  }
  // Gone, the client tries to attach again until it has: nothing else
  // starts or stops the attempts.
  if (now == TLink::kGone && !reattachTimer_->isActive() && !socketPath_.empty()) {
    reattachTimer_->start();
    // An engine that dropped the window for falling behind is still there:
    // the window attaches again at once, not a period later.
    QTimer::singleShot(0, this, [this] { Reattach(); });
  } else if (now != TLink::kGone) {
    reattachTimer_->stop();
  }
  if (now == link_) return;
  const TLink was = link_;
  link_ = now;
  Post(TDelivery{false, [this] { emit linkChanged(); }});
  if (was == TLink::kGone) {
    if (everAttached_) Post(TDelivery{false, [this] { emit reattached(); }});
    everAttached_ = true;
  }
}

// ---------------------------------------------------------------- answers

void TEngineClient::Answer(int64_t batch, size_t index, const std::string& member, WireIncoming answer) {
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  TBatch& b = found->second;
  // A failure code in the engine's own answer is told as a failed call.
  if (answer.hr < 0 && !b.failure) {
    b.failure = TCallFailure{{}, answer.hr, b.change, false, false, true};
    b.failedMember = member;
  }
  b.answers[index] = std::move(answer);
  --b.open;
}

void TEngineClient::Fail(int64_t batch, size_t index, const std::string& member, TEnd end) {
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  TBatch& b = found->second;
  b.answers[index] = NoAnswer();
  --b.open;
  if (b.failure) return;
  TCallFailure failure{};
  failure.hr = ZorasvcLib::E_FAIL;
  failure.change = b.change;
  failure.unsettled = b.change && (end == TEnd::kGivenUp || end == TEnd::kLost);
  failure.busy = end == TEnd::kBusy;
  b.failure = failure;
  b.failedMember = member;
}

void TEngineClient::FinishIfDone(int64_t number) {
  auto found = batches_.find(number);
  if (found == batches_.end() || found->second.open > 0) return;
  auto batch = std::make_shared<TBatch>(std::move(found->second));
  batches_.erase(found);
  Post(TDelivery{false, [this, batch] {
                   // Once the program has left, the user is not told: he is leaving.
                   if (batch->failure && batch->asker == TAsker::kUser && failureHandler_ && !left_) {
                     TCallFailure failure = *batch->failure;
                     failure.member = batch->failedMember;
                     failureHandler_(failure);
                   }
                   if (batch->done) batch->done(batch->answers);
                 }});
}

// ---------------------------------------------------------------- delivery

void TEngineClient::Post(TDelivery delivery) {
  deliveries_.push_back(std::move(delivery));
  ScheduleDelivery();
}

void TEngineClient::ScheduleDelivery() {
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    deliveryScheduled_ = false;
    DeliverSlice();
  });
}

void TEngineClient::DeliverSlice() {
  QElapsedTimer spent;
  spent.start();
  while (!deliveries_.empty()) {
    if (spent.elapsed() >= kDeliverySliceMs) {
      ScheduleDelivery();
      break;
    }
    const TDelivery delivery = std::move(deliveries_.front());
    deliveries_.pop_front();
    // What a delivery opens (a sheet, a box) runs the loop: the rest is
    // delivered meanwhile, in order.
    if (!deliveries_.empty()) ScheduleDelivery();
    Run(delivery);
  }
  if (readPaused_ && deliveries_.size() < kMaxReadAhead / 2) {
    readPaused_ = false;
    if (notifier_) notifier_->setEnabled(true);
    ReadArrived(false);
  }
}

void TEngineClient::Run(const TDelivery& delivery) {
  try {
    delivery.run();
  } catch (const std::exception& error) {
    ReportEventFailure(error.what());
  } catch (...) {
    ReportEventFailure("E_ANSWER");
  }
}

// ---------------------------------------------------------------- way out

void TEngineClient::WaitReading(const std::function<bool()>& done, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done() && client_->IsConnected()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd entry{client_->Handle(), POLLIN, 0};
    if (::poll(&entry, 1, left) <= 0) break;
    ReadArrived(true);
  }
}

void TEngineClient::DeliverArrived(int limitMs) {
  QElapsedTimer spent;
  spent.start();
  ReadArrived(true);
  // Only the events: what answers wait for is the loop's, which has ended
  // or goes on after this.
  for (auto it = deliveries_.begin(); it != deliveries_.end() && spent.elapsed() < limitMs;) {
    if (!it->event) {
      ++it;
      continue;
    }
    const TDelivery delivery = std::move(*it);
    it = deliveries_.erase(it);
    Run(delivery);
  }
}

void TEngineClient::DeliverToldAndStop(int limitMs) {
  if (link_ == TLink::kAttached) {
    // Unanswered, it still tells what has arrived.
    const int64_t batch = SendWithin(
        {Request<&ZorasvcLib::IZServer::StopEvent>(), Request<&ZorasvcLib::IZServer::DetachServer>()},
        TAsker::kRefresh, limitMs, nullptr);
    WaitReading([&] { return !batches_.count(batch); }, limitMs);
    left_ = true;
  }
  DeliverArrived(limitMs);
}

}  // namespace ZORASRV
