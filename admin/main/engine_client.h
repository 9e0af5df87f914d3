#pragma once

// TEngineClient: the main window's way to the engine (the designed engine
// wrapper VServer). It holds one automation connection with a ZServer
// object, hands out its IZServer to the configuration objects and the
// window (IZServerSource), and delivers the engine's events on the GUI
// thread: a socket notifier reads them when they arrive, and events that a
// call met on its way are delivered right after the call returned, never
// inside it.
//
// Every call made through Server() is checked: a call that gets no answer
// (the engine went away, or a broken message) is reported once through the
// failure handler, which may throw to abort the operation; calls after the
// connection was lost fail silently with their out-values untouched.
//
// GUI thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "admin/model/zserver_source.h"
#include "idl/izserver_events.h"
#include "platform/service/registration.h"

class QSocketNotifier;

namespace platform::ipc {
class AutomationClient;
class ZServerProxy;
}  // namespace platform::ipc

namespace ZORASRV {

class TCheckedZServer;

class TEngineClient : public QObject, public IZServerSource {
  Q_OBJECT

 public:
  explicit TEngineClient(QObject* parent = nullptr);
  ~TEngineClient() override;

  // Connects to the engine of |registration| (its socket, or
  // $ZORAD_AUTOMATION_SOCKET), starting it as a local server when nothing
  // listens there, and creates the ZServer object. False with |error| set
  // to a sentence the user can act on.
  bool Connect(const platform::service::Registration& registration, std::string& error);
  // The same with this machine's registration; false when there is none.
  bool Connect(std::string& error);
  // Connects to the socket at |socketPath| without starting anything.
  bool ConnectSocket(const std::string& socketPath, std::string& error);
  bool IsConnected() const;
  // The engine's home folder as the registration names it (where its
  // certificate lives); empty when connected without a registration.
  const std::string& EngineHome() const { return engineHome_; }

  // The checked interface; null before a connection was made.
  ZorasvcLib::IZServer* Server() override;
  // Receives the engine's events (not owned; null stops the delivery).
  void Advise(ZorasvcLib::IZServerEvents* sink);

  // Called with the member's wire name and its result when a call got no
  // answer; may throw to abort the operation that made it.
  using FailureHandler = std::function<void(std::string_view member, ZorasvcLib::HResult hr)>;
  void SetFailureHandler(FailureHandler handler);

  // Reads and delivers the events that have arrived.
  void PollEvents();

 signals:
  // The connection ended while the program ran.
  void connectionLost();

 private:
  void Attach();
  void OnCallFailed(std::string_view member, ZorasvcLib::HResult hr);
  void NoteLoss();

  std::shared_ptr<platform::ipc::AutomationClient> client_;
  std::unique_ptr<platform::ipc::ZServerProxy> proxy_;
  std::unique_ptr<TCheckedZServer> checked_;
  QSocketNotifier* notifier_ = nullptr;
  FailureHandler failureHandler_;
  bool lossReported_ = false;
  bool lossSignalled_ = false;
  bool pollScheduled_ = false;
  std::string engineHome_;
};

// The sentence shown when the engine cannot be reached: |error| from the
// connection attempt, with what the user can do about it.
std::string DescribeConnectFailure(const std::string& error, int errorCode);

}  // namespace ZORASRV
