/*
 * Turns the engine's happenings into statistics updates, activity log lines, listener events and
 * event-manager calls. Most happenings read the current log settings, decide separately whether a
 * file line is written and whether listeners see an event, and hand both to Publish. Under mutex_,
 * Publish weighs the line against budget_, writes any pending skip notices first, then the line,
 * and pushes the event to each listener queue. Listeners whose queue is full or failed are taken
 * out under the lock but reported and destroyed only after it is released. hasListeners_ mirrors
 * whether listeners_ is empty, so calls can skip work without the lock, and anti-hammer lines pass
 * a separate per-minute allowance, brakeLines_, whose skips are counted and told later.
 */
#include "engine/session/server_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/events/event_manager.h"
#include "engine/log/activity_log.h"
#include "engine/session/command_args.h"
#include "engine/session/server_conf_log_config.h"

namespace ZORAD {
namespace {

using platform::log::LineKind;
constexpr LineKind kOrdinary = LineKind::kOrdinary;
constexpr LineKind kKept = LineKind::kKept;

// The brake's lines in ftpd.log: kept, under one source of their own.
const platform::log::LineOrigin kBrakeOrigin{"anti-hammer", kKept};

// The reply as sent, without the final CR LF.
std::string_view WithoutFinalLineBreak(std::string_view reply) {
  // Only one final CR LF is removed, so "a\r\n\r\n" gives "a\r\n"; a reply without one is returned
  // unchanged.
  if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") reply.remove_suffix(2);
  return reply;
}

// Lines of a connection that has not logged in are cut short; a logged-in
// session's lines at a length no line the server means to log reaches.
std::string Bounded(const CSessionInfo& who, std::string text) {
  return CutLogLine(std::move(text), who.IsLoggedIn() ? kLoggedInLineCap : kUnauthenticatedLineCap);
}

// About what a session line of |text| takes in the file: the stamp, the
// connection identifier, the user name, the address and the separators.
size_t SessionLineBytes(const CSessionInfo& who, const std::string& text) {
  constexpr size_t kFrame = 64;
  // For a 20-byte text from user "anonymous" this gives 20 + 9 + 64 = 93 bytes charged to the
  // budget.
  return text.size() + who.userName.size() + kFrame;
}

// What a line of the engine's own takes: the stamp and the line end.
size_t OwnLineBytes(const std::string& text) {
  constexpr size_t kFrame = 24;
  // A 20-byte text is charged 44 bytes.
  return text.size() + kFrame;
}

std::string StartText(bool ok, uint32_t port, const std::string& address) {
  char text[128];
  std::snprintf(text, sizeof text, "%sport number %u, ip %s", ok ? "Starting server: " : "Starting server failed: ",
                port, address.c_str());
  return text;
}

}  // namespace

// config_ is bound to *ownConfig_, which works only while ownConfig_ is declared before config_.
// The null log and event manager make ActivityLog() and EventManager() fall back to the global
// ones at every call.
CServerLog::CServerLog(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission)
    : ownConfig_(std::make_unique<CServerConfLogConfig>(*configuration, *login, *admission)),
      config_(*ownConfig_),
      activityLog_(nullptr),
      eventManager_(nullptr),
      listenerQueueCapacity_(kDefaultListenerQueueCapacity),
      clock_(SystemClock()),
      budget_(clock_),
      brakeLines_(kBrakeLinesPerMinute, kBrakeLinesPerMinute, clock_.Now()) {}

// Everything is injected: the configuration, log and event manager are not owned, and a null log
// or manager again means the global one.
CServerLog::CServerLog(IServerLogConfig& config, CActivityLog* activityLog, CEventManager* eventManager,
                       size_t listenerQueueCapacity, const Clock& clock, const CLogBudget::Limits& logLimits)
    : config_(config),
      activityLog_(activityLog),
      eventManager_(eventManager),
      listenerQueueCapacity_(listenerQueueCapacity),
      clock_(clock),
      budget_(clock, logLimits),
      brakeLines_(kBrakeLinesPerMinute, kBrakeLinesPerMinute, clock.Now()) {}

CServerLog::~CServerLog() {
  std::vector<std::unique_ptr<CListenerQueue>> listeners;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The queues are moved into the local vector here, so they are destroyed, and their threads
    // joined or detached, only after the lock is released.
    if (CActivityLog* log = ActivityLog()) log->Close();
    listeners.swap(listeners_);
    ListenersChangedLocked();
  }
}

// This must run after every change to listeners_, under mutex_; the release store pairs with the
// acquire loads that let calls return early without the lock.
void CServerLog::ListenersChangedLocked() { hasListeners_.store(!listeners_.empty(), std::memory_order_release); }

// --- Management ------------------------------------------------------------

void CServerLog::AddListener(std::shared_ptr<IServerLogListener> listener) {
  // A null or already present listener is ignored, and the new queue and its thread are created
  // before the lock is taken.
  if (!listener || HasListener(listener.get())) return;
  auto queue = std::make_unique<CListenerQueue>(std::move(listener), listenerQueueCapacity_);
  std::lock_guard<std::mutex> hold(mutex_);
  // The check is repeated under the lock because another call may have added the same listener
  // meanwhile; a losing queue is destroyed after the lock is released, since it was declared
  // first.
  const bool present = std::any_of(listeners_.begin(), listeners_.end(),
                                   [&](const auto& q) { return q->listener() == queue->listener(); });
  if (!present) listeners_.push_back(std::move(queue));
  ListenersChangedLocked();
}

void CServerLog::RemoveListener(const IServerLogListener* listener) {
  // The queue goes after the lock is released: joining its thread is quick
  // (it is not inside a delivery) and a stuck one is left to end on its own.
  std::unique_ptr<CListenerQueue> removed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [&](const auto& q) { return q->listener() == listener; });
    // An unknown listener is ignored.
    if (found == listeners_.end()) return;
    removed = std::move(*found);
    listeners_.erase(found);
    ListenersChangedLocked();
  }
}

// Unlike RemoveListener, this gives the queue up to kStopDrainLimit to hand over what was already
// queued; whatever is left is discarded when the queue is destroyed on return.
void CServerLog::StopListener(const IServerLogListener* listener) {
  std::unique_ptr<CListenerQueue> stopped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [&](const auto& q) { return q->listener() == listener; });
    if (found == listeners_.end()) return;
    stopped = std::move(*found);
    listeners_.erase(found);
    ListenersChangedLocked();
  }
  // Out of the list, so nothing more is queued; the hub's lock is not held
  // while its thread catches up.
  stopped->Drain(kStopDrainLimit);
}

bool CServerLog::HasListener(const IServerLogListener* listener) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& q) { return q->listener() == listener; });
}

size_t CServerLog::ListenerCountForTesting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return listeners_.size();
}

void CServerLog::Spy(uint32_t connectionId) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Spied ids live in a set, so spying on a connection twice is the same as once; the set matters
  // only for commands and replies the screen filter would not show.
  spied_.insert(connectionId);
}

void CServerLog::StopSpy(uint32_t connectionId) {
  std::lock_guard<std::mutex> hold(mutex_);
  spied_.erase(connectionId);
}

bool CServerLog::IsSpiedForTesting(uint32_t connectionId) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return spied_.count(connectionId) != 0;
}

// --- Happenings ------------------------------------------------------------

void CServerLog::OnStart(bool ok) {
  // The settings are taken once and held for the whole call, so a replacement during the call
  // cannot mix two versions.
  const auto settings = config_.LogSettings();
  std::string logFailure;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (CActivityLog* log = ActivityLog()) {
      const std::string path = ActivityLogPath(settings->GetLogFile());
      // A file that is not written to is not worth a message.
      if (!log->TryOpen(config_.GetName(), path, settings->GetLogFileType(), logFailure) &&
          settings->FileLog().IsEnabled()) {
        // This is reached only when the open failed and file logging is on; in every other case
        // logFailure is cleared, so nothing is reported.
        logFailure = "log file " + path + " not opened: " + logFailure;
      } else {
        logFailure.clear();
      }
    }
  }
  // The message is sent after the lock is released, because OnSystemMessage reaches Publish, which
  // takes mutex_ again.
  if (!logFailure.empty()) OnSystemMessage(kSysMessageError, EscapeLogText(logFailure));
  // The authentication library is loaded whether or not the start succeeded.
  config_.LoadAuthLibrary();
  // A start that failed runs nothing: no run time is counted for it.
  if (ok) config_.Stat().MarkStart();
  const uint32_t ip = config_.GetBoundIP();
  const uint32_t port = config_.GetPort();
  const std::string line = StartText(ok, port, config_.GetBoundIPText());
  // The start line goes to the file only with file logging on, while listeners always get the
  // start event.
  Publish(*settings, nullptr, settings->FileLog().IsEnabled() ? &line : nullptr, kKept, Screen::kEveryone,
          [&] { return CServerLogEvent::ServerStart(ok, ip, port); });
}

void CServerLog::OnSystemMessage(uint32_t level, const std::string& text) {
  // System messages always go to the error log and to listeners, but never to the activity file.
  ErrorLogLine(text);
  const auto settings = config_.LogSettings();
  Publish(*settings, nullptr, nullptr, kOrdinary, Screen::kEveryone,
          [&] { return CServerLogEvent::SysMessage(level, text); });
}

void CServerLog::TellPathRefusal(const CPathRefusal& refusal) {
  const auto settings = config_.LogSettings();
  Publish(*settings, nullptr, nullptr, kOrdinary, Screen::kEveryone,
          [&] { return CServerLogEvent::SysMessage(kSysMessageError, refusal.Notice()); });
}

void CServerLog::OnStop() {
  const auto settings = config_.LogSettings();
  config_.UnloadAuthLibrary();
  config_.Stat().MarkStop();
  std::vector<Dropped> dropped;
  std::string brakeSkips;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    static const std::string kLastLine = "server going down...";
    // The last line is weighed first, so that a skip of it is told too.
    const bool writeLast = budget_.TakeOwn(OwnLineBytes(kLastLine), told_);
    // Every skip not yet told is collected, including a skip of the last line, so the notices are
    // written before it.
    budget_.TakeUntold(told_);
    if (brakeLinesSkipped_ != 0) brakeSkips = TakeBrakeSkipsLocked();
    // The log is closed even with file logging off; only the writing depends on that setting.
    if (CActivityLog* log = ActivityLog()) {
      if (settings->FileLog().IsEnabled()) {
        log->SetPeriod(settings->GetLogFileType());
        WriteToldLocked(*log);
        if (!brakeSkips.empty()) log->WriteLine(brakeSkips);
        if (writeLast) log->WriteLine(kLastLine);
      }
      log->Close();
    }
    told_.clear();
    // The stop event is queued directly rather than through Publish, so listeners get it whatever
    // the screen settings; spying ends with the server.
    QueueLocked(CServerLogEvent::ServerStop(), dropped);
    spied_.clear();
  }
  if (!brakeSkips.empty()) ErrorLogLine(brakeSkips, kBrakeOrigin);
  ReportDropped(dropped);
}

void CServerLog::OnDenyConnection(uint32_t address, int32_t type) {
  const auto settings = config_.LogSettings();
  Publish(*settings, nullptr, nullptr, kOrdinary,
          settings->ScreenLog().IsEnabled() ? Screen::kEveryone : Screen::kNobody,
          [&] { return CServerLogEvent::DenyConnection(address, type); });
}

void CServerLog::OnNewConnection(const CSessionInfo& who) {
  const auto settings = config_.LogSettings();
  // The attempt is recorded first, but the anti-hammer line it may start is reported only after
  // the connection line.
  const std::optional<CAntiHammer::BlockStarted> block = config_.RecordConnectAttempt(who.clientAddress);
  config_.Stat().OnConnect(who.connectionId, who.clientAddress);
  static const std::string kLine = "new client connected";
  // File and screen are decided separately, each by its own system filter for this client address.
  Publish(*settings, &who, settings->FileLog().ShouldLogSystem(who.clientAddress) ? &kLine : nullptr, kOrdinary,
          settings->ScreenLog().ShouldLogSystem(who.clientAddress) ? Screen::kEveryone : Screen::kNobody,
          [&] { return CServerLogEvent::NewConnection(who.connectionId, who.clientAddress); });
  if (block) ReportBrake(*settings, {BlockStartedText(*block)});
}

void CServerLog::ReportEndedBlocks() { ReportBlocks(false); }

// First come the blocks taken without all, worded as ordinary ends, then those taken with all,
// worded as ended by the engine stopping.
void CServerLog::ReportBlocksAtEngineEnd() {
  ReportBlocks(false);
  ReportBlocks(true);
}

void CServerLog::ReportBlocks(bool engineStops) {
  const std::vector<CAntiHammer::BlockEnded> ended = config_.TakeEndedBlocks(engineStops);
  if (ended.empty()) return;
  std::vector<std::string> lines;
  lines.reserve(ended.size());
  for (const CAntiHammer::BlockEnded& block : ended) lines.push_back(BlockEndedText(block, engineStops));
  // The settings are read after the blocks were taken.
  ReportBrake(*config_.LogSettings(), lines);
}

// Each line takes one unit from brakeLines_; a line without one is counted as skipped, and the
// count so far is inserted just before the next line that passes. Passing lines reach the file
// only with file logging on and within budget, but always reach the error log once the lock is
// released.
void CServerLog::ReportBrake(const CLogConf& settings, const std::vector<std::string>& lines) {
  std::vector<std::string> written;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    brakeLines_.Refill(clock_.Now());
    for (const std::string& line : lines) {
      if (!brakeLines_.Take(1)) {
        CountBrakeSkipLocked();
        continue;
      }
      if (brakeLinesSkipped_ != 0) written.push_back(TakeBrakeSkipsLocked());
      written.push_back(line);
    }
    CActivityLog* log = ActivityLog();
    if (log != nullptr && settings.FileLog().IsEnabled()) {
      log->SetPeriod(settings.GetLogFileType());
      for (const std::string& line : written) {
        const bool write = budget_.TakeOwn(OwnLineBytes(line), told_);
        WriteToldLocked(*log);
        if (write) log->WriteLine(line);
      }
    }
  }
  for (const std::string& line : written) ErrorLogLine(line, kBrakeOrigin);
}

void CServerLog::TellDueSkips() {
  const auto settings = config_.LogSettings();
  std::string brakeSkips;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    budget_.TakeDue(told_);
    // Brake skips wait until kTellAfterMs has passed since the first skip of the run, so a burst
    // is told as one count.
    if (brakeLinesSkipped_ != 0 && clock_.Now() >= brakeFirstSkip_ + platform::log::LineGate::kTellAfterMs)
      brakeSkips = TakeBrakeSkipsLocked();
    CActivityLog* log = ActivityLog();
    if (log != nullptr && settings->FileLog().IsEnabled()) {
      log->SetPeriod(settings->GetLogFileType());
      WriteToldLocked(*log);
      if (!brakeSkips.empty()) log->WriteLine(brakeSkips);
    }
    // told_ is cleared even when nothing was written, so notices that fall due while file logging
    // is off are not kept for later.
    told_.clear();
  }
  if (!brakeSkips.empty()) ErrorLogLine(brakeSkips, kBrakeOrigin);
}

void CServerLog::CountBrakeSkipLocked() {
  // Because of the post-increment, the time is recorded only for the first skip of a run, when the
  // count was still zero.
  if (brakeLinesSkipped_++ == 0) brakeFirstSkip_ = clock_.Now();
}

std::string CServerLog::TakeBrakeSkipsLocked() {
  // With 3 skipped lines this gives "anti-hammer: skipped 3 lines: more than " followed by
  // kBrakeLinesPerMinute and " a minute"; with 1 it says "1 line". The count then restarts at
  // zero.
  const std::string text = "anti-hammer: skipped " + std::to_string(brakeLinesSkipped_) +
                           (brakeLinesSkipped_ == 1 ? " line" : " lines") + ": more than " +
                           std::to_string(kBrakeLinesPerMinute) + " a minute";
  brakeLinesSkipped_ = 0;
  return text;
}

void CServerLog::OnDisconnect(const CSessionInfo& who, const CSessionCounters& counters, uint32_t connectedMs) {
  const auto settings = config_.LogSettings();
  // The user name counts only for a logged-in session; otherwise an empty name is passed.
  config_.Stat().OnDisconnect(who.connectionId, who.clientAddress, who.IsLoggedIn() ? who.userName : std::string());
  const std::string line = "disconnected. (" + EngineUtil::FormatDuration(connectedMs) + ")";
  Publish(*settings, &who, settings->FileLog().ShouldLogSystem(who.clientAddress) ? &line : nullptr, kOrdinary,
          settings->ScreenLog().ShouldLogSystem(who.clientAddress) ? Screen::kEveryone : Screen::kNobody,
          [&] { return CServerLogEvent::DisConnect(who.connectionId, counters, connectedMs); });
  if (CEventManager* events = EventManager()) events->OnDisconnect(who);
  // The connection leaves the spied set after its last event, so its id does not stay spied once
  // it is gone.
  StopSpy(who.connectionId);
}

void CServerLog::OnLogin(const CSessionInfo& who) {
  const auto settings = config_.LogSettings();
  config_.Stat().OnLogin(who.userName);
  static const std::string kLine = "user logined";
  // The login line is a kept line, like those of the commands KindOfLine lists.
  Publish(*settings, &who, settings->FileLog().ShouldLogSystem(who.clientAddress) ? &kLine : nullptr, kKept,
          settings->ScreenLog().ShouldLogSystem(who.clientAddress) ? Screen::kEveryone : Screen::kNobody,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kLogin, who.connectionId, who.userName); });
  if (CEventManager* events = EventManager()) events->OnLogin(who);
}

void CServerLog::OnLoginRefused(const CSessionInfo& who, std::string_view account, std::string_view reason) {
  const auto settings = config_.LogSettings();
  // The account and the reason are both escaped, and the whole line is cut to the session's cap;
  // listeners get the same text with the dotted client address appended.
  const std::string line =
      Bounded(who, "login of " + EscapeLogText(account) + " refused: " + EscapeLogText(reason));
  Publish(*settings, &who, settings->FileLog().ShouldLogSystem(who.clientAddress) ? &line : nullptr, kKept,
          settings->ScreenLog().ShouldLogSystem(who.clientAddress) ? Screen::kEveryone : Screen::kNobody, [&] {
            return CServerLogEvent::SysMessage(kSysMessageError,
                                               line + " (" + FormatDottedAddress(who.clientAddress) + ")");
          });
}

void CServerLog::OnPasswordRefused(const CSessionInfo& who) {
  // This writes no line of its own: the refusal is only counted by the admission tracker, and only
  // a block it starts is reported.
  const std::optional<CAntiHammer::BlockStarted> block = config_.RecordRefusedLogin(who.clientAddress);
  if (block) ReportBrake(*config_.LogSettings(), {BlockStartedText(*block)});
}

void CServerLog::OnCommand(const CSessionInfo& who, std::string_view command, std::string_view argument,
                           CLogBatch* held) {
  const auto settings = config_.LogSettings();
  // CommandText masks passwords before escaping, then the line is cut to the session's cap; the
  // file and the listeners get the same text.
  const std::string text = Bounded(who, CommandText(command, argument));
  // A command the screen filter rejects still reaches listeners if its connection is spied;
  // pausing stops both cases.
  const bool toScreen = settings->ScreenLog().ShouldLogCommand(command, who.clientAddress);
  Publish(*settings, &who, settings->FileLog().ShouldLogCommand(command, who.clientAddress) ? &text : nullptr,
          KindOfLine(command), toScreen ? Screen::kCommandByFilter : Screen::kCommandIfSpied,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kClientCmd, who.connectionId, text); },
          held);
}

void CServerLog::OnReply(const CSessionInfo& who, std::string_view command, std::string_view reply,
                         CLogBatch* held) {
  const auto settings = config_.LogSettings();
  // The final CR LF is dropped, but line breaks inside a multi-line reply survive escaping.
  const std::string text = Bounded(who, EscapeLogTextKeepingLineBreaks(WithoutFinalLineBreak(reply)));
  const bool toScreen = settings->ScreenLog().ShouldLogReply(command, who.clientAddress);
  Publish(*settings, &who, settings->FileLog().ShouldLogReply(command, who.clientAddress) ? &text : nullptr,
          KindOfLine(command), toScreen ? Screen::kCommandByFilter : Screen::kCommandIfSpied,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kServerReply, who.connectionId, text); },
          held);
}

void CServerLog::OnChangeDir(const CSessionInfo& who, const std::string& directory) {
  // These happenings are for listeners only: with no listener they return before reading the
  // settings, and they never write a file line.
  if (!hasListeners_.load(std::memory_order_acquire)) return;
  const auto settings = config_.LogSettings();
  Publish(*settings, &who, nullptr, kOrdinary, Screen::kEveryone,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kChangeDir, who.connectionId, directory); });
}

void CServerLog::OnBeginSend(const CSessionInfo& who, const std::string& path) {
  if (!hasListeners_.load(std::memory_order_acquire)) return;
  const auto settings = config_.LogSettings();
  Publish(*settings, &who, nullptr, kOrdinary, Screen::kEveryone,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kBeginSendFile, who.connectionId, path); });
}

void CServerLog::OnBeginRecv(const CSessionInfo& who, const std::string& path) {
  if (!hasListeners_.load(std::memory_order_acquire)) return;
  const auto settings = config_.LogSettings();
  Publish(*settings, &who, nullptr, kOrdinary, Screen::kEveryone,
          [&] { return CServerLogEvent::WithText(CServerLogEvent::Kind::kBeginRecvFile, who.connectionId, path); });
}

void CServerLog::OnDownloadDone(const CSessionInfo& who, const std::string& path, uint64_t bytes,
                                uint32_t milliseconds, CLogBatch* held) {
  const auto settings = config_.LogSettings();
  // Statistics, traffic and the event manager are updated before logging, whatever the filters
  // say.
  config_.Stat().AddDownloadFile();
  config_.AddOutboundTraffic(path, bytes);
  if (CEventManager* events = EventManager()) events->OnFileDownloaded(who, path);
  const std::string line = FinishedTransferText(true, path, bytes, milliseconds);
  // Whether the line is shown depends on the filters for the RETR reply; uploads use STOR and
  // their lines are kept rather than ordinary.
  Publish(*settings, &who, settings->FileLog().ShouldLogReply("RETR", who.clientAddress) ? &line : nullptr, kOrdinary,
          settings->ScreenLog().ShouldLogReply("RETR", who.clientAddress) ? Screen::kEveryone : Screen::kNobody, [&] {
            return CServerLogEvent::FileOver(CServerLogEvent::Kind::kSendFileOver, who.connectionId, path, bytes,
                                             milliseconds);
          },
          held);
}

void CServerLog::OnUploadDone(const CSessionInfo& who, const std::string& path, uint64_t bytes,
                              uint32_t milliseconds, CLogBatch* held) {
  const auto settings = config_.LogSettings();
  config_.Stat().AddUploadFile();
  config_.AddInboundTraffic(path, bytes);
  if (CEventManager* events = EventManager()) events->OnFileUploaded(who, path);
  const std::string line = FinishedTransferText(false, path, bytes, milliseconds);
  Publish(*settings, &who, settings->FileLog().ShouldLogReply("STOR", who.clientAddress) ? &line : nullptr, kKept,
          settings->ScreenLog().ShouldLogReply("STOR", who.clientAddress) ? Screen::kEveryone : Screen::kNobody, [&] {
            return CServerLogEvent::FileOver(CServerLogEvent::Kind::kRecvFileOver, who.connectionId, path, bytes,
                                             milliseconds);
          },
          held);
}

void CServerLog::AddDownloadBytes(uint32_t count) { config_.Stat().AddDownloadBytes(count); }

void CServerLog::AddUploadBytes(uint32_t count) { config_.Stat().AddUploadBytes(count); }

// The remaining happenings only pass through to the event manager, when there is one; they write
// nothing and send no event.
void CServerLog::OnDirCreated(const CSessionInfo& who, const std::string& path) {
  if (CEventManager* events = EventManager()) events->OnDirCreated(who, path);
}

void CServerLog::OnDirDeleted(const CSessionInfo& who, const std::string& path) {
  if (CEventManager* events = EventManager()) events->OnDirDeleted(who, path);
}

void CServerLog::OnFileDeleted(const CSessionInfo& who, const std::string& path) {
  if (CEventManager* events = EventManager()) events->OnFileDeleted(who, path);
}

void CServerLog::OnFileRenamed(const CSessionInfo& who, const std::string& oldPath, const std::string& newPath) {
  if (CEventManager* events = EventManager()) events->OnFileRenamed(who, oldPath, newPath);
}

void CServerLog::OnUploadFailed(const CSessionInfo& who, const std::string& path) {
  if (CEventManager* events = EventManager()) events->OnUploadFailed(who, path);
}

void CServerLog::OnLogout(const CSessionInfo& who) {
  if (CEventManager* events = EventManager()) events->OnLogout(who);
}

void CServerLog::OnSessionTimeout(const CSessionInfo& who, uint32_t limitMs) {
  if (CEventManager* events = EventManager()) events->OnSessionTimeout(who, limitMs);
}

void CServerLog::OnIdleTimeout(const CSessionInfo& who, uint32_t limitMs) {
  if (CEventManager* events = EventManager()) events->OnIdleTimeout(who, limitMs);
}

// --- Texts -----------------------------------------------------------------

std::string CServerLog::CommandText(std::string_view command, std::string_view argument) {
  // With an empty argument the text still ends in a blank, so "NOOP" gives "NOOP ". MaskSecrets
  // runs before EscapeLogText, so it sees the raw command.
  std::string text(command);
  text.push_back(' ');
  text.append(argument);
  return EscapeLogText(MaskSecrets(text));
}

std::string CServerLog::FinishedTransferText(bool download, const std::string& path, uint64_t bytes,
                                             uint32_t milliseconds) {
  // The kilobytes are the byte count times the single-precision 0.001, as
  // the log has always shown them (10^9 bytes show as 1000000.047KB).
  const double kilobytes = static_cast<double>(bytes) * static_cast<double>(0.001f);
  char size[64];
  std::snprintf(size, sizeof size, "( %.3fKB, ", kilobytes);
  std::string text = download ? "finished downloading '" : "finished uploading '";
  // The long-path prefix is removed before escaping; for 1000 bytes the text reads "finished
  // downloading '…' ( 1.000KB, " followed by the duration and ")".
  text.append(EscapeLogText(EngineUtil::StripLongPathPrefix(path)));
  text.append("' ").append(size).append(EngineUtil::FormatDuration(milliseconds)).append(")");
  return text;
}

std::string CServerLog::BlockStartedText(const CAntiHammer::BlockStarted& block) {
  // Milliseconds are rounded up to whole seconds, with a minimum of 1: 1001 ms gives 2 s, and 0 ms
  // gives 1 s.
  const Tick withinSeconds = std::max<Tick>(1, (block.withinMs + 999) / 1000);
  const bool logins = block.kind == CAddressBrake::Kind::kRefusedLogins;
  return "anti-hammer: " + FormatDottedAddress(block.address) + " blocked for " + std::to_string(block.blockSeconds) +
         " s after " + std::to_string(block.counted) + (logins ? " refused logins" : " connections") + " within " +
         std::to_string(withinSeconds) + " s";
}

std::string CServerLog::BlockEndedText(const CAntiHammer::BlockEnded& block, bool engineStops) {
  const bool logins = block.kind == CAddressBrake::Kind::kRefusedLogins;
  // The duration is rounded to the nearest second, so 1499 ms gives 1 s and 1500 ms gives 2 s;
  // login blocks count connections and logins refused together.
  return "anti-hammer: " + FormatDottedAddress(block.address) + " no longer blocked" +
         (logins ? " after refused logins" : "") + (engineStops ? ": the engine stops, " : ", ") +
         std::to_string(block.refused) + (logins ? " connections and logins" : " connections") + " refused in " +
         std::to_string((block.lastedMs + 500) / 1000) + " s";
}

LineKind CServerLog::KindOfLine(std::string_view command) {
  // The comparison is exact and case-sensitive; lines of the listed commands are kept, and all
  // others are ordinary.
  static constexpr std::string_view kKeptCommands[] = {"USER", "PASS", "STOR", "STOU", "APPE", "DELE", "RNFR",
                                                       "RNTO", "MKD",  "XMKD", "RMD",  "XRMD", "SITE"};
  for (std::string_view kept : kKeptCommands) {
    if (command == kept) return kKept;
  }
  return kOrdinary;
}

// --- Delivery --------------------------------------------------------------

template <typename MakeEvent>
void CServerLog::Publish(const CLogConf& settings, const CSessionInfo* who, const std::string* line, LineKind kind,
                         Screen screen, MakeEvent makeEvent, CLogBatch* held) {
  // hasListeners_ is read without the lock, so a listener added at this moment may miss this
  // event; the list is checked again under the lock before any event is built.
  if (line == nullptr && !hasListeners_.load(std::memory_order_acquire)) return;
  std::vector<Dropped> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (line != nullptr) {
      if (CActivityLog* log = ActivityLog()) {
        log->SetPeriod(settings.GetLogFileType());
        // Session lines are weighed per client address and line kind, and the engine's own lines
        // through TakeOwn.
        const bool write = who != nullptr ? budget_.Take(who->clientAddress, kind, SessionLineBytes(*who, *line), told_)
                                          : budget_.TakeOwn(OwnLineBytes(*line), told_);
        // Skips are told before anything else is written, so never held.
        WriteToldLocked(*log);
        // With a held batch the line waits there until WriteHeld; otherwise it goes into batch_,
        // which is written at once.
        CLogBatch& batch = held != nullptr ? *held : batch_;
        if (write && who != nullptr) log->AddSession(batch, who->connectionId, who->clientAddress, who->userName, *line);
        if (write && who == nullptr) log->AddLine(batch, *line);
        if (held == nullptr) log->WriteBatch(batch_);
      }
    }
    // kEveryone always sends and kNobody never does; the two command screens send only while not
    // paused, the second only for a spied connection.
    bool send = screen == Screen::kEveryone;
    if (screen == Screen::kCommandByFilter || screen == Screen::kCommandIfSpied) {
      send = !paused_.load() &&
             (screen == Screen::kCommandByFilter || (who != nullptr && spied_.count(who->connectionId) != 0));
    }
    // makeEvent runs only when the event will actually be queued, so no event is built for nobody.
    if (send && !listeners_.empty()) QueueLocked(makeEvent(), dropped);
  }
  // This runs after the lock is released, because reporting calls each dropped listener and
  // destroys its queue, which may join the delivery thread.
  ReportDropped(dropped);
}

void CServerLog::WriteHeld(CLogBatch& held) {
  // An empty batch returns without taking the lock.
  if (held.empty()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (CActivityLog* log = ActivityLog()) log->WriteBatch(held);
  held.clear();
}

void CServerLog::WriteToldLocked(CActivityLog& log) {
  if (told_.empty()) return;
  // Each notice goes into batch_ and the batch is flushed, then told_ is emptied so no skip is
  // told twice.
  for (const CLogBudget::Skipped& skipped : told_) log.AddLine(batch_, budget_.SkippedText(skipped));
  log.WriteBatch(batch_);
  told_.clear();
}

void CServerLog::QueueLocked(const CServerLogEvent& event, std::vector<Dropped>& dropped) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    const CListenerQueue::PushResult result = (*it)->Push(event);
    // A skipped log line keeps the listener; only kFull and kFailed take it out, moving its queue
    // into dropped.
    if (result == CListenerQueue::PushResult::kQueued || result == CListenerQueue::PushResult::kSkipped) {
      ++it;
      continue;
    }
    dropped.push_back(Dropped{std::move(*it), result});
    it = listeners_.erase(it);
  }
  ListenersChangedLocked();
}

void CServerLog::ReportDropped(std::vector<Dropped>& dropped) {
  for (Dropped& gone : dropped) {
    if (gone.why == CListenerQueue::PushResult::kFull) {
      // A full queue is reported with its capacity and any other failure with a generic message;
      // then the listener is told through Dropped() and its queue destroyed.
      ErrorLogFormat("Event listener dropped: its queue of %zu events is full", gone.queue->capacity());
    } else {
      ErrorLogLine("Event listener dropped: an event could not be delivered to it");
    }
    if (IServerLogListener* listener = gone.queue->listener()) listener->Dropped();
    gone.queue.reset();
  }
}

// A null injected log means the global one, looked up at every call.
CActivityLog* CServerLog::ActivityLog() const { return activityLog_ != nullptr ? activityLog_ : GetActivityLog(); }

CEventManager* CServerLog::EventManager() const {
  return eventManager_ != nullptr ? eventManager_ : GetEventManager();
}

}  // namespace ZORAD
