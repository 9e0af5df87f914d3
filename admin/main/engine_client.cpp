/*
 * Connects the admin window to the engine over one automation client, wraps its ZServer proxy in a
 * checking layer whose failures come back through OnCallFailed, and turns the client's signal of
 * pending events into polls on the GUI thread. Both Connect overloads and ConnectSocket end in
 * Attach on success, which resets the loss flags and watches the new socket. A loss is noticed
 * when a poll finds the connection closed or when a checked call fails while disconnected; both
 * paths go through NoteLoss, which emits connectionLost at most once per attachment.
 */
#include "admin/main/engine_client.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "admin/main/checked_zserver.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/zserver_proxy.h"

namespace ZORASRV {

namespace {

// What a connection refused by the engine's peer check, or a socket the
// user may not open, means to the user.
constexpr char kAdministratorsOnly[] =
    "Only root, the engine's own user and members of the group zoradadmin may administer the engine.";

}  // namespace

// For EACCES or EPERM the errno's strerror text goes in parentheses before the administrators-only
// sentence; a silent close (code 0 with "did not answer") gets the sentence alone; any other error
// passes through unchanged.
std::string DescribeConnectFailure(const std::string& error, int errorCode) {
  std::string text = error;
  if (errorCode == EACCES || errorCode == EPERM) {
    text += " (" + std::string(std::strerror(errorCode)) + "). " + kAdministratorsOnly;
  } else if (errorCode == 0 && error.find("did not answer") != std::string::npos) {
    // The engine closes connections of users who are not administrators
    // without a word.
    text += ". " + std::string(kAdministratorsOnly);
  }
  return text;
}

TEngineClient::TEngineClient(QObject* parent)
    : QObject(parent),
      client_(std::make_shared<platform::ipc::AutomationClient>()),
      proxy_(std::make_unique<platform::ipc::ZServerProxy>(client_)),
      checked_(std::make_unique<TCheckedZServer>(
          *proxy_, [this](std::string_view member, ZorasvcLib::HResult hr) { OnCallFailed(member, hr); })) {
  // The hook may fire many times before the event loop runs again; pollScheduled_ folds them into
  // one zero-delay poll, which runs after the current call has returned.
  client_->SetEventsPendingHook([this] {
    if (pollScheduled_) return;
    pollScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      pollScheduled_ = false;
      PollEvents();
    });
  });
}

// The sink and the hook are cleared first, since the hook's lambda captures this and must not run
// while the members are being destroyed.
TEngineClient::~TEngineClient() {
  proxy_->Advise(nullptr);
  client_->SetEventsPendingHook(nullptr);
}

bool TEngineClient::Connect(const platform::service::Registration& registration, std::string& error) {
  int code = 0;
  if (!platform::ipc::ConnectToEngine(*client_, "ZServer", registration, &error)) {
    // ConnectToEngine does not hand out the errno; a second plain attempt
    // tells a refused socket from a missing engine.
    std::string again;
    // The probe is used only for the errno it leaves in code; its own message in again is dropped,
    // and error keeps the first attempt's words.
    platform::ipc::AutomationClient probe;
    probe.Connect(platform::ipc::AutomationSocketPath(registration), "ZServer", &again, &code);
    error = DescribeConnectFailure(error, code);
    return false;
  }
  // engineHome_ is set only here, after a successful connection through a registration.
  engineHome_ = registration.home;
  Attach();
  return true;
}

bool TEngineClient::Connect(std::string& error) {
  const std::string path = platform::service::RegistrationPaths::Defaults().file;
  const std::optional<platform::service::Registration> registration = platform::service::ReadRegistration(path);
  if (!registration) {
    // Without a registration only an explicitly named socket can be used.
    const char* socket = std::getenv(platform::ipc::kAutomationSocketVariable);
    // A variable that is set but empty counts as unset.
    if (socket != nullptr && *socket != '\0') return ConnectSocket(socket, error);
    error = "The engine is not registered: " + path + " is missing or unreadable.";
    return false;
  }
  return Connect(*registration, error);
}

bool TEngineClient::ConnectSocket(const std::string& socketPath, std::string& error) {
  int code = 0;
  if (!client_->Connect(socketPath, "ZServer", &error, &code)) {
    error = DescribeConnectFailure(error, code);
    return false;
  }
  Attach();
  return true;
}

bool TEngineClient::IsConnected() const { return client_->IsConnected(); }

void TEngineClient::Attach() {
  lossReported_ = false;
  lossSignalled_ = false;
  // Attach can run again after a later connection; the old notifier watched the previous handle
  // and is replaced.
  delete notifier_;
  notifier_ = new QSocketNotifier(client_->Handle(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { PollEvents(); });
}

ZorasvcLib::IZServer* TEngineClient::Server() { return checked_.get(); }

void TEngineClient::Advise(ZorasvcLib::IZServerEvents* sink) { proxy_->Advise(sink); }

void TEngineClient::SetFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

void TEngineClient::PollEvents() {
  // Comparing before and after the poll reports only a loss that this poll discovered, not a
  // connection that was already closed.
  const bool wasConnected = client_->IsConnected();
  client_->Poll(0);
  if (wasConnected && !client_->IsConnected()) NoteLoss();
}

void TEngineClient::NoteLoss() {
  // The notifier is disabled on every loss so a closed socket stops firing; the signal itself goes
  // out once until the next Attach.
  if (notifier_) notifier_->setEnabled(false);
  if (lossSignalled_) return;
  lossSignalled_ = true;
  emit connectionLost();
}

// lossReported_ is set only when a failure finds the connection gone; every later failure is then
// silent. Failures while still connected reach the handler each time. NoteLoss runs before the
// handler because the handler may throw.
void TEngineClient::OnCallFailed(std::string_view member, ZorasvcLib::HResult hr) {
  // After the loss every call fails at once; one report is enough.
  if (lossReported_) return;
  if (!client_->IsConnected()) {
    lossReported_ = true;
    NoteLoss();
  }
  if (failureHandler_) failureHandler_(member, hr);
}

}  // namespace ZORASRV
