#pragma once

// TEngineClient: the main window's way to the engine (the designed engine
// wrapper VServer), an asynchronous client of the engine's automation
// socket. It holds one connection with a ZServer object, sends the
// requests of the configuration objects, the monitor and the window
// (IZServerSource) without waiting for them, and tells what comes back by
// Qt signals on the GUI thread: one signal per event of the engine, each
// request's answer to the continuation it was sent with, and the link.
// Nothing waits on the GUI thread: a socket notifier reads what arrives,
// a timer watches the requests' bounds, and what they bring is delivered
// from the event loop, in the order it came, a slice at a time.
//
// The window and the monitor connect their handlers to the event signals
// through FollowEvent, whose slot catches what a handler throws before it
// could reach Qt's signal machinery, tags it ("E_VNC: " for a new
// connection, "E_VDC: " for a disconnection), appends it to
// appexception.log and reports it through eventFailed.
//
// The link is decided in one place (Decide), from what the socket does,
// each time it does something:
//   - kAttached: connected, and the engine has answered every request
//     within its bound;
//   - kNotAnswering: a request has waited longer than its bound (a
//     refresh kPollCallMs, the user's kUserCallMs): it is given up, its
//     continuation hears E_FAIL, and its late answer, when it comes, ends
//     the silence (the link is then kAttached again). Meanwhile a
//     refresh is skipped at once and the user's and the window's requests
//     are held, and sent when the late answers are in, within their own
//     bound; a busy engine is often late by a moment;
//   - kGone: no connection, or one being made whose first answer has not
//     come. Whatever ended the last (an end read, a write that failed, a
//     stream out of step), every request under way fails, and the client
//     tries to attach again at once and then every kReattachMs until it
//     has, giving each attempt the user's bound for the engine's first
//     answer (it starts no engine: systemd, the user or Start do that). An
//     engine that dropped the window for falling behind is still there.
//     Once attached again, reattached() tells the window to rebuild what
//     it shows.
// Requests go out in the order they are sent and the engine answers them
// in that order. A batch's continuation runs once its last request is
// answered or has failed, so continuations keep the order of their
// requests only while every batch goes out and is answered in its bound:
// a batch refused at once (the engine gone, a refresh while it is silent,
// a second change while one waits) or given up sooner (a refresh's shorter
// bound) is delivered ahead of earlier batches still waiting.
//
// A batch of requests is one operation: they go out together and share
// their bound. Every batch that carries a change of the engine's
// configuration (MemberUse::kChange) is the user's; a second such batch
// while one waits for its answers is refused (TCallFailure::busy). A
// change whose request went out but got no answer (given up, or the link
// ended while it waited) is unsettled: the engine may still have carried
// it out. The client watches for its late answer and tells with
// changeSettled what became of it (or that the link ended first).
//
// The failure handler hears of every request of the user's that got no
// answer, once per batch, before the batch's continuation runs. What a
// continuation throws is logged and reported as an event handler's.
//
// The waits that remain are each bounded: Connect at the program's start,
// before the window exists; the Start action (StartEngine, the user
// pressed Start with the engine gone), which waits on the GUI thread for
// the forked helper that hands back the engine's process id and for the
// local connect to the socket, then watches the engine come up from the
// event loop, as the attempts to attach again do; writing a request, which
// waits only on a stopped engine whose socket is full (a second at most);
// and the way out (DeliverToldAndStop, DeliverArrived), which reads what
// the engine has told for a bounded time, since the program is leaving.
//
// GUI thread only.

#include <QObject>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

class QSocketNotifier;
class QTimer;

namespace platform::ipc {
class AutomationClient;
class StartingEngine;
}  // namespace platform::ipc

namespace ZORASRV {

// An operation refused because the engine is gone or does not answer: no
// fault of the program, so it is shown as it is and not logged.
class TEngineUnavailable : public Exception {
 public:
  using Exception::Exception;
};

// A request of the user's that got no answer, as the failure handler hears
// of it (the first of its batch).
struct TCallFailure {
  std::string_view member;  // its wire name
  ZorasvcLib::HResult hr;
  bool change = false;     // its batch carried a change of the engine's configuration
  bool unsettled = false;  // a change reached the engine unanswered: changeSettled tells what became of it
  bool busy = false;       // not sent: another change of the user's waited for its answer
  bool answered = false;   // the engine itself answered with a failure code
};

class TEngineClient : public QObject, public IZServerSource {
  Q_OBJECT

 public:
  enum class TLink { kAttached, kNotAnswering, kGone };

  static constexpr int kPollCallMs = 300;
  static constexpr int kUserCallMs = 8000;
  // The window's reading of the configuration (TAsker::kReading): a
  // hundred thousand accounts are some 200 MB of text.
  static constexpr int kReadingCallMs = 120000;
  static constexpr int kReattachMs = 3000;

  explicit TEngineClient(QObject* parent = nullptr);
  ~TEngineClient() override;

  // Connects to the engine of |registration| (its socket, or
  // $ZORAD_AUTOMATION_SOCKET), starting it as a local server when nothing
  // listens there, and creates the ZServer object, waiting for it. False
  // with |error| set to the reason (RefusedToUser and StartTried tell
  // more).
  bool Connect(const platform::service::Registration& registration, std::string& error);
  // The same with this machine's registration; false when there is none.
  bool Connect(std::string& error);
  // Connects to the socket at |socketPath| without starting anything.
  bool ConnectSocket(const std::string& socketPath, std::string& error);
  TLink Link() const { return link_; }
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
  // at the program's start: when nobody listens on its socket and it is no
  // service) and attaches to it, without waiting. |done| hears from the
  // event loop: true once attached, or false with the reason (as Connect's
  // error; EngineEndedAtStart, RefusedToUser and StartTried tell more) when
  // the engine ended, refused, or did not answer within kEngineStartMs (a
  // running engine's first answer within the user's bound). While one start
  // is under way (Starting) another is not begun: its |done| is dropped.
  using TStarted = std::function<void(bool attached, const std::string& error)>;
  void StartEngine(TStarted done);
  bool Starting() const { return startDone_ != nullptr; }
  // How long a started engine may take to open its socket.
  static constexpr int kEngineStartMs = 20000;

  // IZServerSource.
  void Send(std::vector<TRequest> requests, TAsker asker, TAnswersDone done) override;
  bool OwesAnswers() const override { return !pending_.empty(); }
  // How long the engine has owed the oldest answer to a request sent to it;
  // 0 while it owes none.
  int SilentForMs() const;
  // The engine has owed an answer for kQuietMs or longer, whatever the
  // request's own bound (a change may wait 8 s for its answer, and the
  // window says after a second that the engine is silent): quietChanged
  // tells when this changes.
  bool Quiet() const { return quiet_; }
  static constexpr int kQuietMs = 1000;

  // Where the engine's events become signals. Tests raise events here to
  // drive the program's own path.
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

  // Hears of each batch of the user's whose request got no answer, before
  // its continuation runs.
  using FailureHandler = std::function<void(const TCallFailure& failure)>;
  void SetFailureHandler(FailureHandler handler);
  // Changes whose fate is not known yet.
  size_t UnsettledChangesForTesting() const;
  // How long a user's request, and the first answer of a connection being
  // made, may wait: kUserCallMs (tests shorten it).
  void SetUserCallLimitForTesting(int milliseconds) { userCallMs_ = milliseconds; }
  void SetReadingCallLimitForTesting(int milliseconds) { readingCallMs_ = milliseconds; }
  // No request waits for its answer and nothing waits to be delivered.
  bool SettledForTesting() const { return pending_.empty() && deliveries_.empty() && !createId_; }

  // On the way out, the window's loop no longer running: delivers every
  // event that has arrived, reading for up to |limitMs|, so that what the
  // engine told comes to count. Continuations wait for the loop.
  void DeliverArrived(int limitMs);
  // On the way out: asks the engine to stop the events, which it answers
  // once the ones it had told this window of are sent, and to detach the
  // window's object, waits up to |limitMs| for both answers, and delivers
  // the events. The program takes no events afterwards, and the engine
  // writes nothing more to it: closing the link then is a goodbye, where
  // an answer still on its way would meet a closed socket (and the engine
  // log a client dropped). Left() tells that it was said.
  void DeliverToldAndStop(int limitMs);
  bool Left() const { return left_; }

 signals:
  // One signal per event of the engine, named and typed as the event's row
  // in idl/zserver_events.def. Qt's moc reads no macros, so they are
  // written out here; the bridge to them (engine_client.cpp) is made from
  // the rows and does not compile while one is missing or typed otherwise.
  void SysMessage(uint32_t msgLevel, const std::string& sysMessage);
  void ServerStart(uint32_t ok, uint32_t ip, uint32_t port);
  void ServerStop();
  void NewConnection(uint32_t id, uint32_t ip);
  void DisConnect(uint32_t id, const ZorasvcLib::Variant& stat);
  void Login(uint32_t id, const std::string& userName);
  void ClientCmd(uint32_t id, const std::string& cmd);
  void ServerReply(uint32_t id, const std::string& reply);
  void ChangeDir(uint32_t id, const std::string& curdir);
  void BeginSendFile(uint32_t id, const std::string& file);
  void BeginRecvFile(uint32_t id, const std::string& file);
  void SendFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer, uint32_t transferTime);
  void RecvFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer, uint32_t transferTime);
  void DenyConnection(uint32_t ip, int32_t type);
  void UserMessage(uint32_t id, const std::string& message);
  // A handler of an event or a continuation threw; |text| is what was
  // logged.
  void eventFailed(const QString& text);

  // The link changed (Link() tells to what).
  void linkChanged();
  // Quiet() changed.
  void quietChanged();
  // A new connection was made after a loss: the engine may have lost or
  // changed everything the window showed.
  void reattached();
  // An unsettled change (TCallFailure::unsettled) is settled: its late
  // answer came (|known|; |applied| when the engine carried it out), or the
  // link ended before it did (not |known|).
  void changeSettled(const std::string& member, bool known, bool applied);

 private:
  class EventSignals;
  using Clock = std::chrono::steady_clock;

  // A request sent, or held until the engine answers again, whose answer
  // has not come.
  struct TPending {
    int64_t batch = 0;
    size_t index = 0;           // its place in the batch
    std::optional<int64_t> id;  // its identifier on the wire, once sent
    TRequest request;           // its arguments are dropped once sent
    std::string member;
    Clock::time_point asked;
    Clock::time_point deadline;
    bool givenUp = false;
  };
  // Why a request got no answer.
  enum class TEnd { kNotSent, kGivenUp, kLost, kBusy };
  struct TBatch {
    TAsker asker = TAsker::kUser;
    bool change = false;
    std::vector<TAnswer> answers;
    size_t open = 0;  // requests neither answered nor failed
    TAnswersDone done;
    // The first request that got no answer, as the failure handler hears
    // of it, and its member.
    std::optional<TCallFailure> failure;
    std::string failedMember;
  };
  // What the event loop delivers, in the order it came.
  struct TDelivery {
    bool event = false;
    std::function<void()> run;
  };

  bool Remember(bool connected, std::string& error, int code);
  // Send with the bound |boundMs| for each request; the batch's number.
  int64_t SendWithin(std::vector<TRequest> requests, TAsker asker, int boundMs, TAnswersDone done);
  // Takes the connection the blocking connect made as the link.
  void Adopt();
  // One attempt to connect again, starting nothing; its answer comes later.
  void Reattach();
  void Watch();
  // Reads what has arrived: |all| ignores the read-ahead cap.
  void ReadArrived(bool all);
  void Take(platform::ipc::WireIncoming incoming);
  void TakeAnswer(platform::ipc::WireIncoming answer);
  // Sends the requests held while the engine owed answers, once it owes
  // none it has not given in time.
  void SendHeld();
  void OnDeadline();
  void ScheduleDeadline();
  // Quiet as the requests sent have it now; tells a change and watches
  // for the next.
  void FollowQuiet();
  // The connection has ended, however it was noticed.
  void LoseLink();
  // The link as the socket and the requests have it; tells the window when
  // it changed and keeps the attempts to attach again going while gone.
  void Decide();
  void Fail(int64_t batch, size_t index, const std::string& member, TEnd end);
  void Answer(int64_t batch, size_t index, const std::string& member, platform::ipc::WireIncoming answer);
  void FinishIfDone(int64_t batch);
  void Post(TDelivery delivery);
  void ScheduleDelivery();
  void DeliverSlice();
  void Run(const TDelivery& delivery);
  // Waits, without the event loop, until |done| or |limitMs| passed,
  // reading what arrives.
  void WaitReading(const std::function<bool()>& done, int limitMs);
  // A step of the start under way: attached, ended, or out of time.
  void WatchStart();
  void FinishStart(bool attached, const std::string& error);

  std::shared_ptr<platform::ipc::AutomationClient> client_;
  std::unique_ptr<EventSignals> signals_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* reattachTimer_ = nullptr;
  QTimer* deadlineTimer_ = nullptr;
  QTimer* quietTimer_ = nullptr;
  bool quiet_ = false;
  bool left_ = false;
  FailureHandler failureHandler_;
  int userCallMs_ = kUserCallMs;
  int readingCallMs_ = kReadingCallMs;
  TLink link_ = TLink::kGone;
  bool created_ = false;
  bool everAttached_ = false;
  bool engineEndedAtStart_ = false;
  bool refusedToUser_ = false;
  bool startTried_ = false;
  // The request creating the object of a connection being made, and its
  // bound.
  std::optional<int64_t> createId_;
  Clock::time_point createDeadline_;
  std::deque<TPending> pending_;
  std::map<int64_t, TBatch> batches_;
  int64_t nextBatch_ = 0;
  std::deque<TDelivery> deliveries_;
  bool deliveryScheduled_ = false;
  // Reading stopped while deliveries pile up, so that a flood of events
  // waits in the engine, which then gives way with its log lines first.
  bool readPaused_ = false;
  // The start under way (StartEngine): its continuation, the engine
  // process when one was started, its bound and the last words of the
  // attempts to connect.
  TStarted startDone_;
  std::unique_ptr<platform::ipc::StartingEngine> startingEngine_;
  Clock::time_point startDeadline_;
  std::string startError_;
  QTimer* startTimer_ = nullptr;
  std::string engineHome_;
  std::string socketPath_;
  std::optional<platform::service::Registration> registration_;
};

}  // namespace ZORASRV
