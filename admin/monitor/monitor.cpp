/*
 * Ties TMonitor to the engine and carries its smaller duties. The constructor binds the connection
 * list model to the connection table and the log book to the clock and view. Follow connects each
 * engine signal to its handler and keeps the connections, which the destructor undoes.
 * RecordConnsBeforeStop asks the engine through engine_.Send and finishes in a callback that finds
 * each connection again by identifier. The cell helpers turn a transfer into the text of a list
 * row, and MonitorColumns gives each list's column kinds in the order of ApplyLanguage's titles.
 */
#include "admin/monitor/monitor.h"

#include <QStringList>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/number_text.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor_format.h"

namespace ZORASRV {

namespace {

// The texts of the language table's entries, in the order given.
QStringList LangList(std::initializer_list<size_t> indices) {
  QStringList out;
  for (size_t index : indices) out << QString::fromStdString(LangUtf8(index));
  return out;
}

// The events of idl/zserver_events.def: Follow below has a line for each.
constexpr size_t kEventRows = 0
#define ZSERVER_EVENT(NAME, DISPID, USE, ...) +1
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
    ;

}  // namespace

// Each row model's first argument is the number of titles ApplyLanguage gives it. That is nine for
// the transfer lists, six for past connections and for each connection's own lists, and three for
// refused ones.
TMonitor::TMonitor(IZServerSource& engine, IMonitorView& view, const IMonitorClock& clock, TAppConf& settings,
                   HomeDirLookup homeDir)
    : engine_(engine),
      view_(view),
      clock_(clock),
      settings_(settings),
      homeDir_(std::move(homeDir)),
      connList_(table_),
      downloads_(9, true),
      uploads_(9, true),
      pastConns_(6, false),
      denied_(3, false),
      connDownloads_(6, true),
      connUploads_(6, true),
      pastConnDownloads_(6, true),
      pastConnUploads_(6, true),
      log_(clock, view) {}

// Undoes every connection Follow made, so no engine signal reaches this monitor after it is gone.
TMonitor::~TMonitor() {
  for (const QMetaObject::Connection& connection : followed_) QObject::disconnect(connection);
}

template <typename... A>
void TMonitor::FollowEvent(TEngineClient& engine, void (TEngineClient::*signal)(A...), void (TMonitor::*handler)(A...),
                           const char* tag) {
  // The slot calls the member handler with the signal's arguments; the engine client is the
  // connection's context, and the connection is kept for the destructor.
  followed_.push_back(
      engine.FollowEvent(signal, &engine, tag, [this, handler](A... args) { (this->*handler)(args...); }));
}

void TMonitor::Follow(TEngineClient& engine) {
  // kEventRows counts the events of the definition file, one +1 each. Adding an event there stops
  // the build here until it has a line and this number is raised.
  static_assert(kEventRows == 15, "every event of idl/zserver_events.def has its line below");
  FollowEvent(engine, &TEngineClient::SysMessage, &TMonitor::VServerSysMessage);
  FollowEvent(engine, &TEngineClient::ServerStart, &TMonitor::VServerServerStart);
  FollowEvent(engine, &TEngineClient::ServerStop, &TMonitor::VServerServerStop);
  FollowEvent(engine, &TEngineClient::NewConnection, &TMonitor::VServerNewConnection, "E_VNC: ");
  FollowEvent(engine, &TEngineClient::DisConnect, &TMonitor::VServerDisConnect, "E_VDC: ");
  FollowEvent(engine, &TEngineClient::Login, &TMonitor::VServerLogin);
  FollowEvent(engine, &TEngineClient::ClientCmd, &TMonitor::VServerClientCmd);
  FollowEvent(engine, &TEngineClient::ServerReply, &TMonitor::VServerServerReply);
  FollowEvent(engine, &TEngineClient::ChangeDir, &TMonitor::VServerChangeDir);
  FollowEvent(engine, &TEngineClient::BeginSendFile, &TMonitor::VServerBeginSendFile);
  FollowEvent(engine, &TEngineClient::BeginRecvFile, &TMonitor::VServerBeginRecvFile);
  FollowEvent(engine, &TEngineClient::SendFileOver, &TMonitor::VServerSendFileOver);
  FollowEvent(engine, &TEngineClient::RecvFileOver, &TMonitor::VServerRecvFileOver);
  FollowEvent(engine, &TEngineClient::DenyConnection, &TMonitor::VServerDenyConnection);
  FollowEvent(engine, &TEngineClient::UserMessage, &TMonitor::VServerUserMessage);
}

void TMonitor::EngineGone() {
  FreeLiveConns();
  serverStat_.running = false;
  // The engine the window attaches to next tells its own start time.
  serverStat_.startTime = 0;
  engineGone_ = true;
  AddSysLog(LangUtf8(kLangConnectionEngineWasLostLive));
  ShowStoppedServer(LangUtf8(kLangEngineGone_521));
  ShowNoConnection();
  UpdateStatusBar();
  UpdateTrayHint();
}

void TMonitor::ApplyLanguage() {
  connList_.SetHeaders(
      LangList({kLangId, kLangUser_102, kLangIpAddress, kLangState_105, kLangDirectoryFile, kLangFtpServer}));
  const QStringList transfers = LangList(
      {kLangFile, kLangSize, kLangDuration, kLangSpeed, kLangUser_102, kLangIpAddress, kLangStart, kLangEnd, kLangId});
  downloads_.SetHeaders(transfers);
  uploads_.SetHeaders(transfers);
  const QStringList own = LangList({kLangFile, kLangSize, kLangDuration, kLangSpeed, kLangStart, kLangEnd});
  // The four per-connection lists share the six titles without user, address or identifier.
  for (TRowsModel* model : {&connDownloads_, &connUploads_, &pastConnDownloads_, &pastConnUploads_}) {
    model->SetHeaders(own);
  }
  pastConns_.SetHeaders(LangList({kLangStart, kLangEnd, kLangSessionTime, kLangUser_102, kLangIpAddress, kLangId}));
  denied_.SetHeaders(LangList({kLangTime_109, kLangIpAddress, kLangReason}));
  downHits_.SetHeaders(LangList({kLangFile, kLangHits, kLangLastDownload}));
}

void TMonitor::SetRunMode(TRunMode mode) {
  runMode_ = mode;
  if (mode == TRunMode::kClean) {
    FreeLiveConns();
  } else if (table_.LiveCount() == 0) {
    SyncConnections();
  }
}

void TMonitor::RecordConnsBeforeStop() {
  // One batch: its failure is the window's to show, once (the stop that
  // follows tells the user).
  std::vector<uint32_t> ids;
  // ids and asked run in step: answers[i] is the answer for ids[i].
  std::vector<TRequest> asked;
  for (const TConnData* live : table_.LiveRecords()) {
    ids.push_back(live->id);
    asked.push_back(Request<&ZorasvcLib::IZServer::GetConnStat>(live->id));
  }
  if (ids.empty()) return;
  // ids is captured by value; a connection whose record left before the answer came is skipped.
  engine_.Send(std::move(asked), TAsker::kWindow, [this, ids](const std::vector<TAnswer>& answers) {
    for (size_t i = 0; i < ids.size(); ++i) {
      const TConnData* record = table_.Find(ids[i]);
      if (!record) continue;
      auto [hr, stat, ok] = Read<&ZorasvcLib::IZServer::GetConnStat>(answers.at(i));
      // When the answer is not ok, read stays a default TConnStat and the past-connection row is
      // still added.
      TConnStat read;
      if (ok) RunGuarded("E_RCS_GCS: ", [&] { read = ConnStatFromVariant(stat); });
      AddConnLog(ids[i], LangUtf8(kLangDisconnected));
      AddPastConn(*record, read);
    }
  });
}

void TMonitor::AddSysLog(const std::string& text) { log_.AddSysLog(text); }

// A record not in the table is passed as null; the book then writes the line with the identifier
// alone.
void TMonitor::AddConnLog(uint32_t id, const std::string& text) { log_.AddConnLog(id, table_.Find(id), text); }

void TMonitor::LogTimerTimer() {
  // Counts the ticks running at once; a tick that starts while another has not returned leaves at
  // once.
  if (++logTimerDepth_ >= 2) {
    --logTimerDepth_;
    return;
  }
  try {
    // Both logs are trimmed to the same configured limit, the connection log first.
    RunGuarded("E_LT_UCLE:  ", [&] { log_.UpdateConnLogEdit(settings_.LogMaxLines()); });
    RunGuarded("E_LT_ULE:  ", [&] { log_.UpdateLogEdit(settings_.LogMaxLines()); });
  } catch (const std::exception& error) {
    LogException(error);
  }
  --logTimerDepth_;
}

void TMonitor::LoadDownHits() { downHits_.Load(HomeFolder()); }

void TMonitor::SaveDownHits() const { downHits_.Save(HomeFolder()); }

void TMonitor::CountDownHit(const std::string& file, const TConnData* record) {
  // Nothing is counted without a file name or a record; the hit is keyed by file and stamped with
  // the record's caption and the clock's time.
  if (file.empty() || !record) return;
  downHits_.CountHit(file, record->Caption(), clock_.Now());
}

// --- Cells ------------------------------------------------------------------------------

namespace {

std::vector<std::string> TransferTimes(TTransferFile& transfer) {
  // The zero is replaced in the transfer itself, so the division below never divides by zero. With
  // this rule, 5000 bytes over a duration of 2000 give a speed of 2500.
  if (transfer.duration == 0) transfer.duration = 1;
  const double speed = static_cast<double>(transfer.size) * 1000.0 / transfer.duration;
  return {transfer.file, FormatBytes(static_cast<uint64_t>(transfer.size)), FormatElapsed(transfer.duration),
          FormatSize(speed)};
}

}  // namespace

std::vector<std::string> TransferCells(TTransferFile& transfer, const TConnData* record) {
  std::vector<std::string> cells = TransferTimes(transfer);
  // The record's three cells are empty without a record, so the row keeps its nine cells.
  cells.push_back(record ? record->userName : std::string());
  cells.push_back(record ? IpToText(record->ip) : std::string());
  cells.push_back(FormatTimeOfDay(transfer.begin));
  cells.push_back(FormatTimeOfDay(transfer.end));
  cells.push_back(record ? std::to_string(record->id) : std::string());
  return cells;
}

TRow ConnTransferRow(TTransferFile& transfer, int image) {
  // A stopped or failed transfer shows image 2 whatever image is given.
  return TRow{ConnTransferCells(transfer), transfer.stopped || transfer.failed ? 2 : image, {}};
}

std::vector<std::string> ConnTransferCells(TTransferFile& transfer) {
  std::vector<std::string> cells = TransferTimes(transfer);
  cells.push_back(FormatTimeOfDay(transfer.begin));
  cells.push_back(FormatTimeOfDay(transfer.end));
  if (transfer.size < 0) {
    // Neither size nor speed is known of a transfer nobody counted.
    cells[1] = cells[3] = "";
  }
  // Cell 5 is the end time; a transfer both stopped and failed gets both words, stopped first.
  if (transfer.stopped) cells[5] += " " + LangUtf8(kLangStopped_553);
  if (transfer.failed) cells[5] += " " + LangUtf8(kLangFailed);
  return cells;
}

namespace MonitorColumns {

using K = TColumnKind;
// Each list's kinds follow its titles: identifiers and hit counts compare as unsigned numbers,
// sizes and speeds as sizes, and everything else, times included, as text.
std::vector<TColumnKind> Conns() { return {K::kUnsigned, K::kText, K::kText, K::kText, K::kText, K::kText}; }
std::vector<TColumnKind> Transfers() {
  return {K::kText, K::kSize, K::kText, K::kSize, K::kText, K::kText, K::kText, K::kText, K::kUnsigned};
}
std::vector<TColumnKind> ConnTransfers() { return {K::kText, K::kSize, K::kText, K::kSize, K::kText, K::kText}; }
std::vector<TColumnKind> PastConns() { return {K::kText, K::kText, K::kText, K::kText, K::kText, K::kUnsigned}; }
std::vector<TColumnKind> Denied() { return {K::kText, K::kText, K::kText}; }
std::vector<TColumnKind> Hits() { return {K::kText, K::kUnsigned, K::kText}; }

}  // namespace MonitorColumns

}  // namespace ZORASRV
