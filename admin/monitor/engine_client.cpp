#include "admin/monitor/engine_client.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "idl/parameter_list.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/peer_policy.h"
#include "platform/text/told_words.h"

namespace ZORASRV {

namespace {

// How long the probe after a failed start waits for the engine's answer.
constexpr int kProbeCallMs = 1000;

// How often a start under way looks at the engine it started.
constexpr int kStartWatchMs = 50;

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

}  // namespace

bool ConnectionRefusedToUser(const std::string& error, int errorCode, const std::string& socketPath) {
  // The engine closes the connections of users who are not administrators
  // without a word; a socket or folder closed to the user refuses at once.
  return errorCode == EACCES || errorCode == EPERM ||
         (errorCode == 0 &&
          error == platform::text::Told(platform::text::ToldWord::kEngineDidNotAnswer, {{"SOCKET", socketPath}}));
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
  refusedToUser_ = !connected && ConnectionRefusedToUser(error, code, socketPath_);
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
    const bool missing = why == platform::text::Told(platform::text::ToldWord::kRegistrationMissing, {{"PATH", path}});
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
    refusedToUser_ = ConnectionRefusedToUser(startError_, code, socketPath_);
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

}  // namespace ZORASRV
