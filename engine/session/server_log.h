#pragma once

// CServerLog: the log and event hub of the one FTP server. Every happening
// of the server passes through it: the server starting and stopping, a
// refused or accepted connection, a login, every command and reply,
// directory changes, transfers starting and finishing, file and directory
// changes, time-outs and disconnections. For each it feeds the server
// statistics, the anti-hammer tracker and the traffic counters, writes the
// activity log line when the <file_log> filters let it through, sends the
// automation event to the attached administration programs when the
// <screen_log> filters let it through, and runs the event actions.
//
// What each happening does:
//
//   happening        line (file filter)               event (screen filter)
//   start            "Starting server: ..." (enable)   ServerStart (always)
//   stop             "server going down..." (enable)   ServerStop (always)
//   deny             -                                 DenyConnection (enable)
//   new connection   "new client connected" (system)   NewConnection (system)
//   disconnect       "disconnected. (hh:mm:ss)" (sys)  DisConnect (system)
//   login            "user logined" (system)           Login (system)
//   refused login    "login of X refused: ..." (sys)   -
//   command          the command text (its command)    ClientCmd (screen rule)
//   reply            the reply (the answered command)  ServerReply (screen rule)
//   directory change -                                 ChangeDir (always)
//   transfer begins  -                                 BeginSend/RecvFile (always)
//   download done    "finished downloading ..." (RETR) SendFileOver (reply to RETR)
//   upload done      "finished uploading ..." (STOR)   RecvFileOver (reply to STOR)
//
// Screen rule of ClientCmd and ServerReply: nothing while the hub is paused
// or has no listener; otherwise sent for a spied connection, else when the
// <screen_log> filters allow it. Pause and spying touch no other event and
// never the activity log.
//
// Texts: a command is logged as its word, a blank and its argument, the
// argument of PASS and the password of SITE PSWD replaced by "******"; a
// reply without its final CR LF; control characters escaped (log_text.h),
// so no client can forge a line; cut at 512 bytes before login and at 4 KiB
// after it. The event carries the same text as the line.
//
// What the clients write is bounded: every line passes the hub's log
// budget (log_budget.h), which bounds each client address and the whole log
// and has the hub write how many lines it skipped when writing goes on,
// within a minute (TellDueSkips, which the server calls every second) and
// the rest when the server stops. What an administrator needs to see an
// intrusion is kept first (KindOfLine): logins and the lines of a login
// (USER, PASS and their replies), files written (STOR, STOU, APPE, their
// replies and "finished uploading"), deleted and renamed (DELE, RNFR,
// RNTO), folders made and removed (MKD, RMD), SITE, and the brake's lines.
// Events are not affected.
//
// The anti-hammer brake is told: a block that begins (OnNewConnection) and
// one that is over (ReportEndedBlocks, which the server calls every second)
// each get a line in ftpd.log and in the activity log (when <file_log> is
// enabled), at most kBrakeLinesPerMinute of them a minute after a first
// kBrakeLinesPerMinute at once; the lines skipped beyond are counted and
// told in one line, before the next, within a minute or when the server
// stops.
//
// Listeners. Each listener gets its own bounded queue and delivery thread
// (listener_queue.h). Sessions only append to the queues under the hub's
// lock and never wait for a listener, and no listener is called while an
// engine lock is held. A listener whose queue is full, or whose delivery
// throws, is dropped with one error-log line; the others are not affected.
// The events reach each listener in the order of the lines.
//
// Held lines. A connection may have the lines of one step held instead of
// written (the |held| batch of OnCommand, OnReply, OnDownloadDone and
// OnUploadDone) and written together with one write (WriteHeld) before its
// reply goes out: a command and its reply, a finished transfer and its
// reply, each one write and one hold of the lock. The budget weighs each
// line as it comes, and the skips it tells are written at once, never
// held. Events are queued as the happenings come, held lines or not.
//
// Thread safety: every member may be called from any thread. The hub's lock
// serialises the activity log lines and the queueing of events, and guards
// the listener list and the spied set; it is taken after a connection's own
// locks and nothing but leaf locks is taken while it is held. Statistics,
// anti-hammer, traffic counters and event actions are called outside it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/object.h"
#include "engine/config/anti_hammer.h"
#include "engine/config/configured_path.h"
#include "engine/log/activity_log.h"
#include "engine/log/log_budget.h"
#include "engine/log/session_info.h"
#include "engine/session/listener_queue.h"
#include "engine/session/server_log_config.h"
#include "engine/session/server_log_listener.h"
#include "platform/log/allowance.h"

namespace ZORAD {

class CEventManager;
class CServerAdmission;
class CServerConf;
class CServerLogin;

class CServerLog : public CObject {
 public:
  static constexpr size_t kDefaultListenerQueueCapacity = 8192;
  static constexpr uint64_t kBrakeLinesPerMinute = 20;

  // The engine's hub: reads |configuration|, and has |login| load its
  // library and |admission| count connections (none owned, all outlive the
  // hub); uses the global activity log and event manager.
  CServerLog(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission);
  // |config| is not owned and outlives the hub. |activityLog| and
  // |eventManager| default to the engine's global ones, looked up at each
  // use (either may be missing; then that part is skipped). |clock| (which
  // outlives the hub) times the log budget of |logLimits| and the brake's
  // lines.
  explicit CServerLog(IServerLogConfig& config, CActivityLog* activityLog = nullptr,
                      CEventManager* eventManager = nullptr,
                      size_t listenerQueueCapacity = kDefaultListenerQueueCapacity, const Clock& clock = SystemClock(),
                      const CLogBudget::Limits& logLimits = CLogBudget::Limits());
  // Closes the activity log and lets every listener go.
  ~CServerLog() override;
  CServerLog(const CServerLog&) = delete;
  CServerLog& operator=(const CServerLog&) = delete;

  // --- Management (the automation layer) ------------------------------

  // Appends |listener| unless it is in the list. Throws std::system_error
  // when its delivery thread cannot be started.
  void AddListener(std::shared_ptr<IServerLogListener> listener);
  // Removes |listener| when it is in the list; what it had queued is
  // dropped.
  void RemoveListener(const IServerLogListener* listener);
  // Removes |listener| after what it had queued was handed over, waiting
  // for that up to kStopDrainLimit (past it the rest is dropped). For a
  // listener that asks to stop: it still hears of what happened before.
  void StopListener(const IServerLogListener* listener);
  static constexpr std::chrono::milliseconds kStopDrainLimit{2000};
  bool HasListener(const IServerLogListener* listener) const;
  size_t ListenerCountForTesting() const;

  void Pause() { paused_.store(true); }
  void Continue() { paused_.store(false); }

  void Spy(uint32_t connectionId);
  void StopSpy(uint32_t connectionId);
  bool IsSpiedForTesting(uint32_t connectionId) const;

  // --- Happenings -----------------------------------------------------

  // Levels of OnSystemMessage.
  static constexpr uint32_t kSysMessageError = 1;

  // The server started (|ok|) or failed to bind, listen or set up TLS.
  // Opens the activity log first (program folder + <logfile>). A log file
  // that cannot be opened does not stop the server: OnSystemMessage names
  // it and the reason, and the start is announced as usual.
  void OnStart(bool ok);
  // A problem the administrator must see: one ftpd.log line, and the
  // SysMessage event to every listener.
  void OnSystemMessage(uint32_t level, const std::string& text);
  // A configured path refused for a link on its way, already named in
  // ftpd.log where it was met: the SysMessage event to every listener,
  // naming whose configuration it is, the path and the link.
  void TellPathRefusal(const CPathRefusal& refusal);
  // The server stopped: the skips not told yet (of the log budget and of
  // the brake's lines), the last line, the activity log closed, ServerStop,
  // the spied set emptied.
  void OnStop();
  // A refused client; |type| 0 address rules or anti-hammer, 1 a ban, 2 a
  // connection limit.
  void OnDenyConnection(uint32_t address, int32_t type);
  // A connection began; when it starts an anti-hammer block, the block is
  // told after its line.
  void OnNewConnection(const CSessionInfo& who);
  // The connection ended after |connectedMs|; its identifier leaves the
  // spied set.
  void OnDisconnect(const CSessionInfo& who, const CSessionCounters& counters, uint32_t connectedMs);
  void OnLogin(const CSessionInfo& who);
  // A login of |account| refused after its password was judged right, for
  // |reason| (TLS required or refused, a home folder that is missing or
  // refused, the account's limits): the client is answered as for a wrong
  // password, so the reason is told here alone: in the activity log ("login
  // of bob refused: ...", a system line) and to the windows.
  void OnLoginRefused(const CSessionInfo& who, std::string_view account, std::string_view reason);
  // A login refused for its password or account (a wrong password, an
  // unknown or disabled account), counted by the anti-hammer's guesser
  // brake; the block it starts is told as the connection brake's are.
  void OnPasswordRefused(const CSessionInfo& who);
  // |command| is upper-cased by the connection. |held|, here and below,
  // when given, takes the line instead of the file: the connection writes
  // the lines of one step together (WriteHeld), before its reply goes out.
  void OnCommand(const CSessionInfo& who, std::string_view command, std::string_view argument,
                 CLogBatch* held = nullptr);
  // |reply| as sent; |command| the command it answers.
  void OnReply(const CSessionInfo& who, std::string_view command, std::string_view reply, CLogBatch* held = nullptr);
  void OnChangeDir(const CSessionInfo& who, const std::string& directory);
  void OnBeginSend(const CSessionInfo& who, const std::string& path);
  void OnBeginRecv(const CSessionInfo& who, const std::string& path);
  void OnDownloadDone(const CSessionInfo& who, const std::string& path, uint64_t bytes, uint32_t milliseconds,
                      CLogBatch* held = nullptr);
  void OnUploadDone(const CSessionInfo& who, const std::string& path, uint64_t bytes, uint32_t milliseconds,
                    CLogBatch* held = nullptr);
  // Appends the lines |held| took with one write, and empties it.
  void WriteHeld(CLogBatch& held);
  // A transferred block, for the server statistics.
  void AddDownloadBytes(uint32_t count);
  void AddUploadBytes(uint32_t count);
  // Event actions only.
  void OnDirCreated(const CSessionInfo& who, const std::string& path);
  void OnDirDeleted(const CSessionInfo& who, const std::string& path);
  void OnFileDeleted(const CSessionInfo& who, const std::string& path);
  void OnFileRenamed(const CSessionInfo& who, const std::string& oldPath, const std::string& newPath);
  void OnUploadFailed(const CSessionInfo& who, const std::string& path);
  void OnLogout(const CSessionInfo& who);
  void OnSessionTimeout(const CSessionInfo& who, uint32_t limitMs);
  void OnIdleTimeout(const CSessionInfo& who, uint32_t limitMs);
  // Tells the anti-hammer blocks that are over: the server calls it every
  // second while it runs.
  void ReportEndedBlocks();
  // Tells the skips of the activity log and of the brake's lines that have
  // waited long enough: the server calls it every second while it runs.
  void TellDueSkips();
  // The engine ends, and the blocks with it: those over are told as by
  // ReportEndedBlocks, those still in force as ended by the engine's stop,
  // each with the connections it refused.
  void ReportBlocksAtEngineEnd();

  // --- Texts ------------------------------------------------------------

  // The command, a blank and the argument, with the password of PASS and
  // of SITE PSWD masked whatever blanks separate the words (MaskSecrets,
  // command_args.h): "PASS ******". Control characters escaped.
  static std::string CommandText(std::string_view command, std::string_view argument);
  // "finished downloading '" (or uploading) + path + "' ( N.NNNKB, hh:mm:ss)".
  static std::string FinishedTransferText(bool download, const std::string& path, uint64_t bytes,
                                          uint32_t milliseconds);
  // "anti-hammer: 10.1.2.3 blocked for 300 s after 120 connections within
  // 9 s" (the seconds rounded up); a block of the guesser brake "... after
  // 60 refused logins within 75 s".
  static std::string BlockStartedText(const CAntiHammer::BlockStarted& block);
  // "anti-hammer: 10.1.2.3 no longer blocked, 52 connections refused in
  // 300 s"; with |engineStops|, "anti-hammer: 10.1.2.3 no longer blocked:
  // the engine stops, 52 connections refused in 40 s". A block of the
  // guesser brake: "anti-hammer: 10.1.2.3 no longer blocked after refused
  // logins, 52 connections and logins refused in 3600 s".
  static std::string BlockEndedText(const CAntiHammer::BlockEnded& block, bool engineStops = false);
  // Whether the activity log keeps a line about |command| (upper case), or
  // its reply, first.
  static platform::log::LineKind KindOfLine(std::string_view command);

 private:
  // Who gets the event of a happening.
  enum class Screen {
    kNobody,
    kEveryone,         // every listener
    kCommandByFilter,  // a command or reply the screen filters pass
    kCommandIfSpied,   // a command or reply they do not pass
  };
  struct Dropped {
    std::unique_ptr<CListenerQueue> queue;
    CListenerQueue::PushResult why;
  };

  // Under the hub's lock: the line of |kind| (when |line| is given; with
  // the session format when |who| is; as far as the log budget allows),
  // then the event (|makeEvent| builds it) as |screen| says.
  template <typename MakeEvent>
  void Publish(const CLogConf& settings, const CSessionInfo* who, const std::string* line, platform::log::LineKind kind,
               Screen screen, MakeEvent makeEvent, CLogBatch* held = nullptr);
  // Holding the lock: the lines telling the skips in told_, which is
  // emptied.
  void WriteToldLocked(CActivityLog& log);
  // Holding the lock: hasListeners_ follows listeners_.
  void ListenersChangedLocked();
  // The lines of the brake, each to ftpd.log and (when |settings| enable
  // it) to the activity log, as far as the brake's allowance goes.
  void ReportBrake(const CLogConf& settings, const std::vector<std::string>& lines);
  // The blocks over, or with |engineStops| all of them, told.
  void ReportBlocks(bool engineStops);
  // Holding the lock: the line telling the brake's lines skipped so far,
  // which are then told.
  std::string TakeBrakeSkipsLocked();
  // Holding the lock: counts a brake line skipped.
  void CountBrakeSkipLocked();
  // Holding the lock: the event into every queue; listeners that cannot
  // take it move to |dropped|.
  void QueueLocked(const CServerLogEvent& event, std::vector<Dropped>& dropped);
  // Without the lock: the error-log line of each dropped listener.
  static void ReportDropped(std::vector<Dropped>& dropped);

  CActivityLog* ActivityLog() const;
  CEventManager* EventManager() const;

  std::unique_ptr<IServerLogConfig> ownConfig_;  // set by the engine's constructor
  IServerLogConfig& config_;
  CActivityLog* const activityLog_;
  CEventManager* const eventManager_;
  const size_t listenerQueueCapacity_;
  std::atomic<bool> paused_{false};
  // Whether listeners_ holds any: happenings that have no line skip the
  // lock when nobody listens.
  std::atomic<bool> hasListeners_{false};

  const Clock& clock_;
  mutable std::mutex mutex_;  // guards the members below and the activity log
  std::vector<std::unique_ptr<CListenerQueue>> listeners_;
  std::set<uint32_t> spied_;
  CLogBudget budget_;
  std::vector<CLogBudget::Skipped> told_;  // reused for each line
  CLogBatch batch_;                        // reused for the lines written at once
  platform::log::Allowance brakeLines_;
  uint64_t brakeLinesSkipped_ = 0;
  Tick brakeFirstSkip_ = 0;
};

}  // namespace ZORAD
