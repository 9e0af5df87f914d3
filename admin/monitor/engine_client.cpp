#include "admin/monitor/engine_client.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/monitor/checked_zserver.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/peer_policy.h"
#include "platform/ipc/zserver_proxy.h"

namespace ZORASRV {

namespace {

// An attempt to attach again must not hold the window: an engine that is
// there answers its first message at once.
constexpr int kReattachCallMs = 1000;
// Reading and handling events takes at most about this long at a time.
constexpr int kEventSliceMs = 30;
// How long a started engine may take to open its socket (an engine that
// ends is not waited for).
constexpr int kEngineStartMs = 20000;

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

bool ConnectionRefusedToUser(const std::string& error, int errorCode) {
  // The engine closes the connections of users who are not administrators
  // without a word; a socket or folder closed to the user refuses at once.
  return errorCode == EACCES || errorCode == EPERM ||
         (errorCode == 0 && error.find("did not answer") != std::string::npos);
}

// Each event becomes its signal. The slots catch what their handlers throw
// (FollowEvent): nothing passes through Qt's signal machinery.
class TEngineClient::EventSignals : public ZorasvcLib::IZServerEvents {
 public:
  explicit EventSignals(TEngineClient& c) : c_(c) {}

  void SysMessage(uint32_t level, const std::string& text) override { emit c_.sysMessage(level, text); }
  void ServerStart(uint32_t ok, uint32_t ip, uint32_t port) override { emit c_.serverStart(ok, ip, port); }
  void ServerStop() override { emit c_.serverStop(); }
  void NewConnection(uint32_t id, uint32_t ip) override { emit c_.newConnection(id, ip); }
  void DisConnect(uint32_t id, const ZorasvcLib::Variant& stat) override { emit c_.disConnect(id, stat); }
  void Login(uint32_t id, const std::string& user) override { emit c_.login(id, user); }
  void ClientCmd(uint32_t id, const std::string& cmd) override { emit c_.clientCmd(id, cmd); }
  void ServerReply(uint32_t id, const std::string& reply) override { emit c_.serverReply(id, reply); }
  void ChangeDir(uint32_t id, const std::string& dir) override { emit c_.changeDir(id, dir); }
  void BeginSendFile(uint32_t id, const std::string& file) override { emit c_.beginSendFile(id, file); }
  void BeginRecvFile(uint32_t id, const std::string& file) override { emit c_.beginRecvFile(id, file); }
  void SendFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms) override {
    emit c_.sendFileOver(id, file, bytes, ms);
  }
  void RecvFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms) override {
    emit c_.recvFileOver(id, file, bytes, ms);
  }
  void DenyConnection(uint32_t ip, int32_t type) override { emit c_.denyConnection(ip, type); }
  void UserMessage(uint32_t id, const std::string& text) override { emit c_.userMessage(id, text); }

 private:
  TEngineClient& c_;
};

TEngineClient::TEngineClient(QObject* parent)
    : QObject(parent),
      client_(std::make_shared<platform::ipc::AutomationClient>()),
      proxy_(std::make_unique<platform::ipc::ZServerProxy>(client_)),
      checked_(std::make_unique<TCheckedZServer>(
          *proxy_,
          [this](std::string_view member, ZorasvcLib::HResult hr, bool change) { OnCallFailed(member, hr, change); },
          [this](bool entering) { entering ? EnterChange() : LeaveChange(); })),
      signals_(std::make_unique<EventSignals>(*this)) {
  client_->SetCallTimeout(kPollCallMs);
  // A burst of events is taken in slices, the window answering between
  // them.
  client_->SetSliceBudget(kEventSliceMs);
  proxy_->Advise(signals_.get());
  client_->SetEventsPendingHook([this] {
    if (pollScheduled_) return;
    pollScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      pollScheduled_ = false;
      PollEvents();
    });
  });
  client_->SetLateAnswerHook([this] { ScheduleLinkCheck(); });
  client_->SetWaitHook([this](int fd, int timeoutMs) { WaitForSocket(fd, timeoutMs); });
  reattachTimer_ = new QTimer(this);
  reattachTimer_->setInterval(kReattachMs);
  connect(reattachTimer_, &QTimer::timeout, this, [this] { Reattach(); });
}

TEngineClient::~TEngineClient() {
  proxy_->Advise(nullptr);
  client_->SetEventsPendingHook(nullptr);
  client_->SetLateAnswerHook(nullptr);
  client_->SetWaitHook(nullptr);
}

bool TEngineClient::Remember(bool connected, std::string& error, int code) {
  refusedToUser_ = !connected && ConnectionRefusedToUser(error, code);
  if (!connected) return false;
  Attach();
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
    connected = platform::ipc::ConnectToEngine(*client_, "ZServer", registration, &error, kEngineStartMs,
                                               &engineEndedAtStart_);
  }
  startTried_ = engineEndedAtStart_;
  if (engineEndedAtStart_) return false;
  if (!connected) {
    // ConnectToEngine does not hand out the errno; a second plain attempt
    // tells a refused socket from a missing engine.
    std::string again;
    platform::ipc::AutomationClient probe;
    probe.SetCallTimeout(kReattachCallMs);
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
    error = (missing ? "The engine is not registered: " : "The engine's registration cannot be used: ") + why + ".";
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

bool TEngineClient::StartEngine(std::string& error) {
  if (client_->IsConnected()) return true;
  bool connected = false;
  if (registration_) {
    connected = Connect(*registration_, error);
  } else {
    connected = ConnectSocket(socketPath_, error);
  }
  return connected;
}

bool TEngineClient::Reattach() {
  if (client_->IsConnected() || socketPath_.empty()) return client_->IsConnected();
  bool connected = false;
  {
    TCallTimeoutScope bound(*client_, kReattachCallMs);
    connected = client_->Connect(socketPath_, "ZServer");
  }
  if (connected) Attach();
  return connected;
}

bool TEngineClient::IsConnected() const { return client_->IsConnected(); }

bool TEngineClient::Waiting() const { return client_->Awaiting(); }

TEngineClient::TLink TEngineClient::Link() const {
  if (!client_->IsConnected()) return TLink::kGone;
  return client_->NotAnswering() ? TLink::kNotAnswering : TLink::kAttached;
}

void TEngineClient::Attach() {
  delete notifier_;
  notifier_ = new QSocketNotifier(client_->Handle(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  reattachTimer_->stop();
  // Changes left unsettled belong to the connection that ended.
  SettleChanges(true);
  const bool again = everAttached_;
  everAttached_ = true;
  CheckLink();
  if (again) emit reattached();
}

ZorasvcLib::IZServer* TEngineClient::Server() { return checked_.get(); }

ZorasvcLib::IZServerEvents& TEngineClient::Events() { return *signals_; }

void TEngineClient::ReportEventFailure(const std::string& text) {
  LogException(TMyException(text));
  emit eventFailed(QString::fromStdString(text));
}

void TEngineClient::SetFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

TEngineClient::UserCall::UserCall(TEngineClient& client) : client_(client) { client_.EnterUserCall(); }

TEngineClient::UserCall::~UserCall() { client_.LeaveUserCall(); }

void TEngineClient::EnterUserCall() {
  if (userCallDepth_++ == 0) client_->SetCallTimeout(userCallMs_);
}

void TEngineClient::EnterChange() {
  EnterUserCall();
  changeLimits_.push_back(client_->CallTimeout());
  // A refresh given up on a busy engine leaves the link not answering, and
  // a call would then fail at once: a change waits for the late answers
  // first, as a user's action does, and what that took comes off its own
  // wait: one change, one bound.
  QElapsedTimer spent;
  spent.start();
  if (Link() == TLink::kNotAnswering) CatchUp(userCallMs_);
  client_->SetCallTimeout(std::max<int>(1, userCallMs_ - static_cast<int>(spent.elapsed())));
}

void TEngineClient::LeaveChange() {
  client_->SetCallTimeout(changeLimits_.back());
  changeLimits_.pop_back();
  LeaveUserCall();
}

void TEngineClient::LeaveUserCall() {
  if (--userCallDepth_ == 0) client_->SetCallTimeout(kPollCallMs);
}

void TEngineClient::WaitForSocket(int fd, int timeoutMs) {
  // A refresh waits a moment at most and blocks; so does a wait before the
  // window could take the socket's readiness (a connection being made).
  if (userCallDepth_ == 0 || !notifier_ || !notifier_->isEnabled() || notifier_->socket() != fd) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, timeoutMs);
    return;
  }
  // The work the loop does meanwhile is not this call's: its calls are
  // refused at once (the wait holds the socket), and its own actions wait
  // and fail as their own.
  const int depth = std::exchange(userCallDepth_, 0);
  const int limit = client_->CallTimeout();
  const std::vector<int> changeLimits = std::exchange(changeLimits_, {});
  QEventLoop loop;
  waitLoop_ = &loop;
  QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
  const int ran = loop.exec();
  waitLoop_ = nullptr;
  userCallDepth_ = depth;
  client_->SetCallTimeout(limit);
  changeLimits_ = changeLimits;
  if (std::exchange(linkCheckAfterWait_, false)) ScheduleLinkCheck();
  // The loop could not run: the program is on its way out.
  if (ran != 0) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, timeoutMs);
  }
}

void TEngineClient::OnReadable() {
  // The engine's socket is the wait's: it hears that something came.
  if (waitLoop_) {
    waitLoop_->quit();
    return;
  }
  PollEvents();
}

void TEngineClient::PollEvents() {
  const bool wasConnected = client_->IsConnected();
  client_->Poll(0);
  if (wasConnected && !client_->IsConnected()) NoteLoss();
  CheckLink();
}

void TEngineClient::DeliverArrived(int limitMs) {
  QElapsedTimer spent;
  spent.start();
  do {
    PollEvents();
  } while (client_->IsConnected() && !client_->Awaiting() && client_->EventsWaiting() && spent.elapsed() < limitMs);
}

void TEngineClient::DeliverToldAndStop(int limitMs) {
  if (client_->IsConnected() && Link() == TLink::kAttached) {
    TCallTimeoutScope bound(*client_, limitMs);
    bool stopped = false;
    // Unanswered, it still tells what has arrived.
    proxy_->StopEvent(stopped);
  }
  DeliverArrived(limitMs);
}

bool TEngineClient::CatchUp(int timeoutMs) {
  if (Link() == TLink::kNotAnswering) client_->CatchUp(timeoutMs);
  CheckLink();
  return Link() == TLink::kAttached;
}

void TEngineClient::CheckLink() {
  // Nothing is told while a wait lasts: its end tells.
  if (client_->Awaiting()) {
    linkCheckAfterWait_ = true;
    return;
  }
  SettleChanges(false);
  const TLink now = Link();
  if (now == shownLink_) return;
  shownLink_ = now;
  emit linkChanged();
}

void TEngineClient::SettleChanges(bool linkEnded) {
  if (unsettled_.empty()) return;
  // Taken out first: a handler of the signal may make calls of its own.
  std::vector<std::pair<std::string, std::optional<bool>>> settled;
  const bool lost = linkEnded || !client_->IsConnected();
  std::erase_if(unsettled_, [&](const TUnsettled& change) {
    if (lost) {
      settled.emplace_back(change.member, std::nullopt);
      return true;
    }
    const std::optional<platform::ipc::WireIncoming> late = client_->TakeLateAnswer(change.id);
    if (!late) return false;
    const bool answered = !late->hasResult || (late->result.is_boolean() && late->result.get<bool>());
    settled.emplace_back(change.member, late->hr == ZorasvcLib::S_OK && answered);
    return true;
  });
  for (const auto& [member, applied] : settled)
    emit changeSettled(member, applied.has_value(), applied.value_or(false));
}

void TEngineClient::ScheduleLinkCheck() {
  // The caller may be walking the very records the window drops when it
  // hears of the loss: it hears after the caller has returned.
  if (linkCheckScheduled_) return;
  linkCheckScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    linkCheckScheduled_ = false;
    if (client_->Awaiting()) {
      linkCheckAfterWait_ = true;
      return;
    }
    if (!client_->IsConnected()) NoteLoss();
    CheckLink();
  });
}

void TEngineClient::NoteLoss() {
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (reattachTimer_->isActive()) return;
  reattachTimer_->start();
  CheckLink();
  emit connectionLost();
  // An engine that dropped the window for falling behind is still there:
  // the window attaches again at once, not a period later.
  QTimer::singleShot(0, this, [this] { Reattach(); });
}

void TEngineClient::OnCallFailed(std::string_view member, ZorasvcLib::HResult hr, bool change) {
  ScheduleLinkCheck();
  using CallEnd = platform::ipc::AutomationClient::CallEnd;
  const CallEnd end = client_->LastCallEnd();
  const bool unsettled = change && (end == CallEnd::kGivenUp || end == CallEnd::kLost);
  const bool busy = end == CallEnd::kBusy;
  if (unsettled) unsettled_.push_back(TUnsettled{std::string(member), client_->LastCallId()});
  if ((userCallDepth_ > 0 || change) && failureHandler_)
    failureHandler_(TCallFailure{member, hr, change, unsettled, busy});
}

}  // namespace ZORASRV
