#pragma once

// TMonitor: the administration program's live picture of the engine's FTP
// server. It follows the engine's server events (all of _IZServerEvents
// but UserMessage, which nothing in the program shows), keeps the live and retired connection records and the lists of
// transfers, past and refused connections and download hits, queues and
// writes the log lines, refreshes the statistics once a second, and carries
// out the connection actions (spy, kill, stop a transfer, copy an address,
// clear a log or a list).
//
// The window's live monitor (TLiveMonitor) owns one TMonitor, puts its
// models behind the window's views, implements IMonitorView for it and
// forwards the window's two timers (LogTimerTimer every 500 ms,
// GlobalTimerTimer every 1000 ms), its actions and the selection of its
// connection and past-connection lists. The engine's events arrive as the
// engine client's Qt signals, which Follow connects to the handlers below.
// The engine is asked through IZServerSource and never waited for: what it
// answers is shown when it comes (a connection is found again by its
// identifier then), and a refresh is skipped while the engine owes answers.
// The engine client, which runs the answers, lives as long as the monitor.
//
// Names and texts from clients are kept as they came (the hit counts and
// their file key on them); each log, list and panel shows them through
// VisibleText, so that a bidirectional control in a name cannot turn the
// rest of its line around.
//
// Exceptions: the handlers catch nothing. Follow connects each through the
// engine client's FollowEvent, whose slot catches what it throws, puts the
// handler's tag in front ("E_VNC: " for a new connection, "E_VDC: " for a
// disconnection, none for the other events), logs it and reports it, so
// none passes through Qt's signal machinery or crosses the event loop.
// Timer steps run through RunGuarded with their tags; a tick ends at the
// first exception, which is logged likewise.
//
// GUI thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMetaObject>
#include <QObject>

#include "admin/base/app_conf.h"
#include "admin/model/zserver_source.h"
#include "admin/monitor/conn_list_model.h"
#include "admin/monitor/conn_table.h"
#include "admin/monitor/down_hits.h"
#include "admin/monitor/list_sort.h"
#include "admin/monitor/log_book.h"
#include "admin/monitor/monitor_clock.h"
#include "admin/monitor/monitor_view.h"
#include "admin/monitor/rate_sampler.h"
#include "admin/monitor/rows_model.h"
#include "admin/monitor/server_stat_data.h"
#include "idl/izserver_events.h"

namespace ZORASRV {

class TEngineClient;

// The lists a user can clear from their pop-up menu.
enum class TMonitorList { kDownloads, kUploads, kPastConns, kDenied, kDownHits };

class TMonitor {
 public:
  // The home folder the configuration holds for a user name (exact case),
  // or the empty text.
  using HomeDirLookup = std::function<std::string(const std::string& userName)>;

  TMonitor(IZServerSource& engine, IMonitorView& view, const IMonitorClock& clock, TAppConf& settings,
           HomeDirLookup homeDir);
  ~TMonitor();
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;

  // Connects the event handlers below to |engine|'s signals, until this
  // monitor is destroyed. What a handler throws is caught and tagged in
  // its slot (TEngineClient::FollowEvent).
  void Follow(TEngineClient& engine);
  // The engine is gone: the live records and views are emptied, the server
  // and connection panels show what a stopped server shows (no live value
  // stays frozen), and the panels, the status bar and the tray say so until
  // the server's state is read again.
  void EngineGone();

  // --- Models behind the main window's views --------------------------------
  TConnListModel& ConnList() { return connList_; }
  TRowsModel& Downloads() { return downloads_; }
  TRowsModel& Uploads() { return uploads_; }
  TRowsModel& PastConns() { return pastConns_; }
  TRowsModel& Denied() { return denied_; }
  TRowsModel& ConnDownloads() { return connDownloads_; }
  TRowsModel& ConnUploads() { return connUploads_; }
  TRowsModel& PastConnDownloads() { return pastConnDownloads_; }
  TRowsModel& PastConnUploads() { return pastConnUploads_; }
  TDownHits& DownHits() { return downHits_; }
  // Column titles of every model from the language table.
  void ApplyLanguage();

  // --- Records (monitor_sync.cpp) -------------------------------------------------
  TConnData* FindConn(uint32_t id) const { return table_.Find(id); }
  const TConnTable& TableForTesting() const { return table_; }
  // Builds the live records from the engine's open connections (while the
  // table is empty: at start and when events are turned on again). The
  // records are asked for a slice at a time, so that a long list never
  // floods the engine; a record the engine did not answer for is asked
  // again a moment later, and a connection an event made meanwhile is kept
  // as it is.
  void SyncConnections();
  // Connections listed by the engine whose records are not read yet.
  size_t UnsyncedConnsForTesting() const { return unsynced_.size(); }
  // Adds a past-connection row for |record| with its final statistics.
  void AddPastConn(const TConnData& record, const TConnStat& stat);
  // Takes a connection out of the live picture (throws "E_DCD: ...").
  void RetireConn(uint32_t id);
  void ReleaseStaleConns();
  // Frees every live record and empties the live views (the server stopped,
  // or the clean run mode turned events off).
  void FreeLiveConns();

  // --- Run mode and server --------------------------------------------------------
  // The monitor's part of a run mode the window applied (it turns the
  // engine's events on or off itself): kClean empties the live views; any
  // other rebuilds the live records from the engine when there are none.
  void SetRunMode(TRunMode mode);
  void SetScreenLog(bool on) { log_.screenLogOn = on; }
  TServerStatData& ServerStatForTesting() { return serverStat_; }
  // The server's running flag as the window read it from the engine (the
  // engine is attached, so no longer gone).
  // The engine answered a stop the window asked for: the window takes its
  // events away first (the run modes turn them on again after), so the
  // engine's ServerStop is never heard, and its line is written here
  // (once: not when the event was heard).
  void ServerStoppedFromWindow();
  void SetServerRunning(bool running);
  void ResetServerRate() { serverSampler_.Reset(); }
  // Before the program stops the server itself: each live connection gets
  // its statistics read, its "Disconnected" line and a past-connection row,
  // once the engine has answered (before what is asked after this).
  void RecordConnsBeforeStop();

  // --- Logs -------------------------------------------------------------------------
  void AddSysLog(const std::string& text);
  void AddConnLog(uint32_t id, const std::string& text);
  TLogBook& Log() { return log_; }
  // The 500 ms log timer.
  void LogTimerTimer();

  // --- Statistics (monitor_refresh.cpp) ---------------------------------------------
  // The 1000 ms global timer: its eight steps in order. The steps that
  // show what the engine answers show it when the answer comes. Without
  // |askEngine| (an engine that does not answer) the steps ask it nothing
  // and show what the window knows: the time on goes on counting.
  void GlobalTimerTimer(bool askEngine = true);
  // Asks the engine for the activity of the live connections,
  // kActivityPerTick of them per tick, going on from there the next tick.
  void UpdateConnActivity();
  void UpdateServerStat();
  void UpdateConnStat();
  void UpdateStatusBar();
  // The server panel of a stopped server; |state| is its first line.
  void ShowStoppedServer(const std::string& state);
  // The connection panel with no connection selected.
  void ShowNoConnection();
  void UpdateTrayHint();
  void UpdateSpyTab();
  void UpdateFileLists();
  // Runs |step|; whatever it raises leaves as TMyException with |tag| in
  // front of its message.
  static void RunGuarded(const char* tag, const std::function<void()>& step);

  // --- Selection and actions (monitor_actions.cpp) ---------------------------------
  // The connection list's selection changed (nullopt: none).
  void SelectConn(std::optional<uint32_t> id);
  std::optional<uint32_t> SelectedConn() const;
  // The past-connection list's selection changed (a row of PastConns(), or
  // nullopt).
  void SelectPastConn(std::optional<size_t> row);
  void SpyUserActionExecute();
  void StopSpyActionExecute();
  bool Spying() const { return log_.spying; }
  uint32_t SpiedConnId() const { return log_.spiedId; }
  void StopTransferActionExecute();
  // Kills the selected connection; a non-zero ban refuses its address that
  // many seconds. The record leaves at once, so the engine's DisConnect
  // finds none.
  void KillConnActionExecute(uint32_t banSeconds = 0);
  void CopyIPActionExecute();
  void ClearLogView(TLogView view);
  void ClearList(TMonitorList list);

  // --- Download hits --------------------------------------------------------------
  void LoadDownHits();
  void SaveDownHits() const;
  void CountDownHit(const std::string& file, const TConnData* record);

  // --- Event handlers (monitor_event_handlers.cpp) --------------------------------
  void VServerSysMessage(uint32_t level, const std::string& message);
  void VServerServerStart(uint32_t ok, uint32_t ip, uint32_t port);
  void VServerServerStop();
  // A new connection and a disconnection: what they throw leaves their slots
  // tagged "E_VNC: " and "E_VDC: " (Follow).
  void VServerNewConnection(uint32_t id, uint32_t ip);
  void VServerDisConnect(uint32_t id, const ZorasvcLib::Variant& stat);
  void VServerLogin(uint32_t id, const std::string& userName);
  void VServerClientCmd(uint32_t id, const std::string& cmd);
  void VServerServerReply(uint32_t id, const std::string& reply);
  void VServerChangeDir(uint32_t id, const std::string& dir);
  void VServerBeginSendFile(uint32_t id, const std::string& file);
  void VServerBeginRecvFile(uint32_t id, const std::string& file);
  void VServerSendFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms);
  void VServerRecvFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms);
  void VServerDenyConnection(uint32_t ip, int32_t type);
  // The engine never sends it: nothing to show.
  void VServerUserMessage(uint32_t, const std::string&) {}

 private:
  // Connects the event |signal| to its |handler| through the engine
  // client's FollowEvent; what the handler throws is tagged with |tag|.
  // The handler's parameters must be the signal's.
  template <typename... A>
  void FollowEvent(TEngineClient& engine, void (TEngineClient::*signal)(A...), void (TMonitor::*handler)(A...),
                   const char* tag = "");
  void SetLabel(TMonitorLabel label, const std::string& text);
  // The live connection count the panels show: the live records', or in
  // the clean mode (no events) the engine's count as last read.
  uint32_t CurrentConns(bool clean) const;
  // A refresh step does not ask the engine now: within a tick, when the
  // engine owed answers as the tick began; else when it owes answers.
  bool SkipsEngine() const;
  // The panels of a running server from the statistics last read.
  void ShowServerStat();
  // The selected connection's panel from its statistics last read.
  void ShowConnStat(uint32_t id);
  void BeginTransfer(uint32_t id, const std::string& file, bool download);
  void TransferOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms, bool download);
  // The engine tells the end of a transfer that finished, never of one
  // that failed. Ends each transfer |record| still runs as failed, at now,
  // with the bytes |counted| gives it: the session's bytes less those of
  // the connection's other ended transfers, when the record has seen every
  // transfer of its connection (TConnData::seenFromStart).
  void FailRunningTransfers(TConnData& record, const TConnStat& counted);
  // A transfer stopped from the window (download or upload, its place in
  // the connection's list) gets the bytes it moved: the session's count
  // less what the connection's other transfers were told to move.
  void CountStoppedTransfer(uint32_t id, bool download, size_t index);
  void MarkFailed(TTransferFile& transfer, int64_t bytes);
  // After a refresh of |record|'s activity: a connection found out of a
  // transfer its record runs at two refreshes in a row failed it (at one,
  // the clean end may not be told yet: the engine leaves the transfer
  // first); its bytes come from the engine's answer.
  void NoteActivity(TConnData& record);
  // Asks for the records of the next slice of the connections to sync.
  void SyncSlice();
  // The selected connection's own transfer lists, from |record|.
  void ShowConnTransfers(const TConnData& record);
  // A record built from the engine's GetConnInfo of |id|.
  void AddConnRecord(uint32_t id, const ZorasvcLib::Variant& info);
  // Runs |show| (a step that shows what the engine answered) as a timer
  // step does: whatever it raises is logged with |tag| in front.
  static void ShowGuarded(const char* tag, const std::function<void()>& show);

  IZServerSource& engine_;
  IMonitorView& view_;
  const IMonitorClock& clock_;
  TAppConf& settings_;
  HomeDirLookup homeDir_;
  std::vector<QMetaObject::Connection> followed_;
  bool engineGone_ = false;

  TConnTable table_;
  TConnListModel connList_;
  std::deque<uint32_t> unsynced_;
  // A slice of a sync waits for its answers; each sync has its number, so
  // that the answers of one that was ended (the clean mode) change nothing.
  bool syncSliceAsked_ = false;
  uint64_t syncNumber_ = 0;
  // Owns the pending slice of a sync: none runs after the monitor is gone.
  QObject syncSlices_;
  TRowsModel downloads_;
  TRowsModel uploads_;
  TRowsModel pastConns_;
  TRowsModel denied_;
  TRowsModel connDownloads_;
  TRowsModel connUploads_;
  TRowsModel pastConnDownloads_;
  TRowsModel pastConnUploads_;
  TDownHits downHits_;
  TLogBook log_;

  TServerStatData serverStat_;
  TRateSampler serverSampler_;
  TRateSampler connSampler_;
  TConnStat connStat_;
  // The selected connection's lists show a transfer as running.
  bool shownRunning_ = false;
  TRunMode runMode_ = TRunMode::kRealtime;
  std::optional<uint32_t> selected_;
  std::array<std::optional<std::string>, static_cast<size_t>(TMonitorLabel::kCount)> labels_;
  std::optional<int> trayIcon_;
  std::string trayHint_;
  // The engine's connection count as last read (the clean mode).
  uint32_t engineConns_ = 0;
  // Where the next activity refresh starts (an identifier), and how many
  // connections one tick asks for.
  static constexpr size_t kActivityPerTick = 256;
  uint32_t activityCursor_ = 0;
  int logTimerDepth_ = 0;
  int globalTimerDepth_ = 0;
  bool tickSkipsEngine_ = false;
};

// The transfer list cells: file, size, duration, speed, user, address,
// begin, end, identifier (the last three of the record, empty without
// one). A duration of 0 is first set to 1 in the transfer.
std::vector<std::string> TransferCells(TTransferFile& transfer, const TConnData* record);
// The six cells of a connection's own transfer lists; a transfer stopped
// from the window has no size or speed, and its end says "stopped"; one
// that failed says "failed" (its size and speed blank when not known).
std::vector<std::string> ConnTransferCells(TTransferFile& transfer);
// Their row: the file image |image| (monitor_icons.h), or the image of a
// transfer that did not finish.
TRow ConnTransferRow(TTransferFile& transfer, int image);
// The tray hint: |hintTemplate| with its macros replaced, cut to 127
// characters.
struct TTrayValues {
  uint64_t curConns = 0, downBytes = 0, downFiles = 0, totalConns = 0, upBytes = 0, upFiles = 0;
  uint64_t pDownBytes = 0, pDownFiles = 0, pTotalConns = 0, pUpBytes = 0, pUpFiles = 0;
  std::string runTime, pRunTime;
};
std::string TrayHint(const std::string& hintTemplate, const TTrayValues& values);

}  // namespace ZORASRV

namespace ZORASRV::MonitorColumns {

// The comparison kind of each column of the monitor's lists.
std::vector<TColumnKind> Conns();
std::vector<TColumnKind> Transfers();
std::vector<TColumnKind> ConnTransfers();
std::vector<TColumnKind> PastConns();
std::vector<TColumnKind> Denied();
std::vector<TColumnKind> Hits();

}  // namespace ZORASRV::MonitorColumns
