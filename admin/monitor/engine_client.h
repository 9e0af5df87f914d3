#pragma once

// TEngineClient: the main window's way to the engine (the designed engine
// wrapper VServer). It holds one automation connection with a ZServer
// object, hands out its IZServer to the configuration objects and the
// window (IZServerSource), and turns the engine's events into Qt signals,
// one per event, on the GUI thread: a socket notifier reads them when they
// arrive, and events that a call met on its way are delivered right after
// the call returned, never inside it. The window and the monitor connect
// their handlers to these signals through FollowEvent, whose slot catches
// what a handler throws before it could reach Qt's signal machinery, tags
// it ("E_VNC: " for a new connection, "E_VDC: " for a disconnection),
// appends it to appexception.log and reports it through eventFailed.
//
// The link to the engine is watched, and no call holds the GUI thread for
// long:
//   - a call waits kPollCallMs for its answer, one inside a UserCall scope
//     (an action of the user) kUserCallMs; a call that gets no answer in
//     time leaves the link kNotAnswering: later calls fail at once, without
//     a box, until the late answer comes (the link is then kAttached again;
//     a busy engine may take longer than a refresh waits, and the refresh
//     is then simply skipped); an action of the user may wait for it with
//     CatchUp;
//   - when the connection ends the link is kGone: calls fail at once, and
//     the client tries to connect again at once (an engine that dropped a
//     window for falling behind is still there) and then every kReattachMs
//     (it starts no engine: systemd, the user or Start do that); once it is
//     back the link is kAttached and reattached() tells the window to
//     rebuild what it shows.
// Every call that carries a change of the engine's configuration (see
// TCheckedZServer) is the user's, whatever path of the window made it, and
// one change has one bound: kUserCallMs for everything it waits for, the
// late answers of a refresh given up before it and its own answer
// together. Its failure reaches the failure handler. A change whose call
// went out but got no answer (given up, or the link ended while it
// waited) is unsettled: the engine may still have carried it out. The
// client keeps watching for its late answer and tells with changeSettled
// what became of it (or that the link ended first).
//
// A wait of the user's (a call in a UserCall scope, a change, a CatchUp)
// never holds the window: the event loop runs meanwhile (clicks, paints,
// timers), and only the wait reads the engine's socket. Whatever that
// work asks of the engine while the wait lasts (Waiting()) is refused at
// once (TCallFailure::busy), reported as the user's only when the work is
// an action of the user; and the client's own signals (link changes,
// settled changes, events) wait for the wait's end. A refresh's short wait
// blocks as before.
//
// The failure handler hears of a failed call made inside a UserCall scope
// and of every failed change; it may throw to abort the operation. The
// signals of a link change that a call found come after the caller has
// returned, never inside it.
//
// GUI thread only.

#include <QObject>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/base/exception.h"
#include "admin/model/zserver_source.h"
#include "idl/izserver_events.h"
#include "idl/variant.h"
#include "platform/service/registration.h"

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace platform::ipc {
class AutomationClient;
class ZServerProxy;
}  // namespace platform::ipc

namespace ZORASRV {

class TCheckedZServer;

// An operation refused because the engine is gone or does not answer: no
// fault of the program, so it is shown as it is and not logged.
class TEngineUnavailable : public Exception {
 public:
  using Exception::Exception;
};

// A call that got no answer, as the failure handler hears of it.
struct TCallFailure {
  std::string_view member;  // its wire name
  ZorasvcLib::HResult hr;
  bool change = false;     // it carried a change of the engine's configuration
  bool unsettled = false;  // it reached the engine unanswered: changeSettled tells what became of it
  bool busy = false;       // not sent: it came while another call of the user's waited
};

class TEngineClient : public QObject, public IZServerSource {
  Q_OBJECT

 public:
  enum class TLink { kAttached, kNotAnswering, kGone };

  static constexpr int kPollCallMs = 300;
  static constexpr int kUserCallMs = 8000;
  static constexpr int kReattachMs = 3000;

  explicit TEngineClient(QObject* parent = nullptr);
  ~TEngineClient() override;

  // Connects to the engine of |registration| (its socket, or
  // $ZORAD_AUTOMATION_SOCKET), starting it as a local server when nothing
  // listens there, and creates the ZServer object. False with |error| set
  // to the reason (RefusedToUser and StartTried tell more).
  bool Connect(const platform::service::Registration& registration, std::string& error);
  // The same with this machine's registration; false when there is none.
  bool Connect(std::string& error);
  // Connects to the socket at |socketPath| without starting anything.
  bool ConnectSocket(const std::string& socketPath, std::string& error);
  bool IsConnected() const;
  TLink Link() const;
  // A wait of the user's for the engine is under way (the window's loop
  // runs inside it).
  bool Waiting() const;
  // After a failed Connect: the engine was started and ended before it
  // answered; the error is then its own words from its ftpd.log.
  bool EngineEndedAtStart() const { return engineEndedAtStart_; }
  // After a failed Connect: the engine's socket is closed to this user (the
  // system refused it, or the engine closed the connection unanswered).
  bool RefusedToUser() const { return refusedToUser_; }
  // After a failed Connect: an engine was started, and did not answer.
  bool StartTried() const { return startTried_; }
  // The engine's home folder as the registration names it (where its
  // certificate lives); empty when connected without a registration.
  const std::string& EngineHome() const { return engineHome_; }
  // The registration last connected by; nullopt when none was used.
  const std::optional<platform::service::Registration>& Registration() const { return registration_; }
  // The user the engine runs as, as the kernel tells of the connected
  // socket's peer; nullopt while not connected.
  std::optional<uid_t> EngineUser() const;

  // While the link is kGone: starts the engine as the registration says (as
  // at the program's start) and attaches to it. False with |error| set.
  bool StartEngine(std::string& error);
  // While the link is kGone: one attempt to connect again, starting
  // nothing. True when attached (reattached() was emitted).
  bool Reattach();

  // The checked interface; null before a connection was made.
  ZorasvcLib::IZServer* Server() override;
  // Where the proxy delivers the engine's events: each becomes a signal.
  // Tests raise events here to drive the program's own path.
  ZorasvcLib::IZServerEvents& Events();

  // Connects |handler| to the event |signal| (one of the event signals
  // below), within |context|'s life. Its slot catches whatever the handler
  // throws: tagged with |tag|, logged and reported (ReportEventFailure).
  template <typename Signal, typename Handler>
  QMetaObject::Connection FollowEvent(Signal signal, const QObject* context, const char* tag, Handler handler) {
    return connect(this, signal, context, [this, tag, handler](const auto&... args) {
      try {
        handler(args...);
      } catch (const std::exception& error) {
        ReportEventFailure(std::string(tag) + error.what());
      } catch (...) {
        ReportEventFailure(tag);
      }
    });
  }
  // A handler of an event failed: |text| goes to appexception.log and out
  // through eventFailed.
  void ReportEventFailure(const std::string& text);

  // Called when a call made in a UserCall scope, or a call carrying a
  // change, got no answer; may throw to abort the operation.
  using FailureHandler = std::function<void(const TCallFailure& failure)>;
  void SetFailureHandler(FailureHandler handler);
  // Changes whose fate is not known yet.
  size_t UnsettledChangesForTesting() const { return unsettled_.size(); }
  // How long a user's call waits: kUserCallMs (tests shorten it).
  void SetUserCallLimitForTesting(int milliseconds) { userCallMs_ = milliseconds; }

  // Calls made while one lives are the user's: they wait longer, and their
  // failures reach the failure handler.
  class UserCall {
   public:
    explicit UserCall(TEngineClient& client);
    ~UserCall();
    UserCall(const UserCall&) = delete;
    UserCall& operator=(const UserCall&) = delete;

   private:
    TEngineClient& client_;
  };

  // While the link is kNotAnswering: waits up to |timeoutMs| for the late
  // answers. True when the link is kAttached afterwards.
  bool CatchUp(int timeoutMs);

  // Reads and delivers the events that have arrived.
  void PollEvents();
  // Reads and delivers every event that has arrived, for up to |limitMs|:
  // on the way out, so that what the engine told comes to count.
  void DeliverArrived(int limitMs);
  // On the way out: asks the engine to stop the events, which it answers
  // once the ones it had told this window of are sent, and delivers them,
  // each wait bounded by |limitMs|. The program takes no events afterwards.
  void DeliverToldAndStop(int limitMs);

 signals:
  void sysMessage(uint32_t msgLevel, const std::string& message);
  void serverStart(uint32_t ok, uint32_t ip, uint32_t port);
  void serverStop();
  void newConnection(uint32_t id, uint32_t ip);
  void disConnect(uint32_t id, const ZorasvcLib::Variant& stat);
  void login(uint32_t id, const std::string& userName);
  void clientCmd(uint32_t id, const std::string& cmd);
  void serverReply(uint32_t id, const std::string& reply);
  void changeDir(uint32_t id, const std::string& curdir);
  void beginSendFile(uint32_t id, const std::string& file);
  void beginRecvFile(uint32_t id, const std::string& file);
  void sendFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer, uint32_t transferTime);
  void recvFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer, uint32_t transferTime);
  void denyConnection(uint32_t ip, int32_t type);
  void userMessage(uint32_t id, const std::string& message);
  // A handler of an event threw; |text| is what was logged.
  void eventFailed(const QString& text);

  // The link changed (Link() tells to what).
  void linkChanged();
  // The connection ended while the program ran (the link is now kGone).
  void connectionLost();
  // A new connection was made after a loss: the engine may have lost or
  // changed everything the window showed.
  void reattached();
  // An unsettled change (TCallFailure::unsettled) is settled: its late
  // answer came (|known|; |applied| when the engine carried it out), or the
  // link ended before it did (not |known|).
  void changeSettled(const std::string& member, bool known, bool applied);

 private:
  class EventSignals;
  friend class EventSignals;

  // A change sent without an answer, waiting for its late one.
  struct TUnsettled {
    std::string member;
    int64_t id;
  };

  bool Remember(bool connected, std::string& error, int code);
  void Attach();
  void OnCallFailed(std::string_view member, ZorasvcLib::HResult hr, bool change);
  void EnterUserCall();
  // A call that carries a change: the user's, after the late answers, all
  // of it within one bound.
  void EnterChange();
  void LeaveChange();
  void LeaveUserCall();
  // The wait hook of the automation client (automation_client.h): the
  // window's loop runs in a wait of the user's; a refresh's wait blocks.
  void WaitForSocket(int fd, int timeoutMs);
  void OnReadable();
  void NoteLoss();
  void CheckLink();
  // Hands out what the late answers of unsettled changes say; every one
  // is lost when |linkEnded| (or the connection is closed).
  void SettleChanges(bool linkEnded);
  void ScheduleLinkCheck();

  std::shared_ptr<platform::ipc::AutomationClient> client_;
  std::unique_ptr<platform::ipc::ZServerProxy> proxy_;
  std::unique_ptr<TCheckedZServer> checked_;
  std::unique_ptr<EventSignals> signals_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* reattachTimer_ = nullptr;
  FailureHandler failureHandler_;
  int userCallDepth_ = 0;
  int userCallMs_ = kUserCallMs;
  bool everAttached_ = false;
  bool engineEndedAtStart_ = false;
  bool refusedToUser_ = false;
  bool startTried_ = false;
  bool pollScheduled_ = false;
  bool linkCheckScheduled_ = false;
  // A link check asked for while a wait lasted runs after it.
  bool linkCheckAfterWait_ = false;
  // The loop of the wait under way, which the socket's readiness ends.
  QEventLoop* waitLoop_ = nullptr;
  // The call time-limits the changes under way replaced.
  std::vector<int> changeLimits_;
  TLink shownLink_ = TLink::kGone;
  std::vector<TUnsettled> unsettled_;
  std::string engineHome_;
  std::string socketPath_;
  std::optional<platform::service::Registration> registration_;
};

}  // namespace ZORASRV
