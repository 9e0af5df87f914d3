#include "admin/monitor/monitor.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/base/path_util.h"
#include "admin/base/text_util.h"
#include "platform/text/visible_text.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor_format.h"

namespace ZORASRV {

using platform::text::VisibleText;
namespace {

const std::string& Lang(size_t index) { return LangStr[index].text; }

// How many records one slice of a sync asks for, and how soon a record the
// engine did not answer for is asked again.
constexpr size_t kSyncSliceConns = 64;
constexpr int kSyncRetryMs = 200;

QStringList LangList(std::initializer_list<size_t> indices) {
  QStringList out;
  for (size_t index : indices) out << QString::fromStdString(Lang(index));
  return out;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string TwoRates(double down, double up) { return Format("%.2f / %.2f", down, up); }

// Runs |step| and raises whatever it raised as TMyException with |tag| in
// front of its message (the tag alone for an exception without one).
template <typename Step>
void Tagged(const char* tag, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    throw TMyException(tag + std::string(error.what()));
  } catch (...) {
    throw TMyException(tag);
  }
}

// Cuts |text| to at most |count| characters without splitting one.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == count) return text.substr(0, i);
      ++characters;
    }
  }
  return text;
}

}  // namespace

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

TMonitor::~TMonitor() {
  for (const QMetaObject::Connection& connection : followed_) QObject::disconnect(connection);
}

template <typename... A>
void TMonitor::FollowEvent(TEngineClient& engine, void (TEngineClient::*signal)(A...), void (TMonitor::*handler)(A...),
                           std::string_view event) {
  const char* tag = event == "NewConnection" ? "E_VNC: " : event == "DisConnect" ? "E_VDC: " : "";
  followed_.push_back(
      engine.FollowEvent(signal, &engine, tag, [this, handler](A... args) { (this->*handler)(args...); }));
}

void TMonitor::Follow(TEngineClient& engine) {
#define ZSERVER_EVENT(NAME, DISPID, USE, ...) FollowEvent(engine, &TEngineClient::NAME, &TMonitor::VServer##NAME, #NAME);
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
}

void TMonitor::EngineGone() {
  FreeLiveConns();
  serverStat_.running = false;
  // The engine the window attaches to next tells its own start time.
  serverStat_.startTime = 0;
  engineGone_ = true;
  AddSysLog(Lang(kLangConnectionEngineWasLostLive));
  ShowStoppedServer(Lang(kLangEngineGone_521));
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
  for (TRowsModel* model : {&connDownloads_, &connUploads_, &pastConnDownloads_, &pastConnUploads_}) {
    model->SetHeaders(own);
  }
  pastConns_.SetHeaders(LangList({kLangStart, kLangEnd, kLangSessionTime, kLangUser_102, kLangIpAddress, kLangId}));
  denied_.SetHeaders(LangList({kLangTime_109, kLangIpAddress, kLangReason}));
  downHits_.SetHeaders(LangList({kLangFile, kLangHits, kLangLastDownload}));
}

// --- Records --------------------------------------------------------------------------

void TMonitor::SyncConnections() {
  const uint64_t sync = syncNumber_;
  Ask<&ZorasvcLib::IZServer::GetConnsId>(engine_,
                                         [this, sync](ZorasvcLib::HResult, const ZorasvcLib::Variant& ids, bool) {
                                           if (sync != syncNumber_) return;
                                           for (const ZorasvcLib::Variant& element : ids.AsArray())
                                             unsynced_.push_back(element.AsUInt32());
                                           if (!syncSliceAsked_) SyncSlice();
                                         });
}

void TMonitor::SyncSlice() {
  std::vector<uint32_t> slice;
  while (!unsynced_.empty() && slice.size() < kSyncSliceConns) {
    const uint32_t id = unsynced_.front();
    unsynced_.pop_front();
    if (!table_.Find(id)) slice.push_back(id);
  }
  if (slice.empty()) return;
  syncSliceAsked_ = true;
  struct TSlice {
    size_t open;
    std::vector<uint32_t> again;
  };
  auto asked = std::make_shared<TSlice>(TSlice{slice.size(), {}});
  const uint64_t sync = syncNumber_;
  for (const uint32_t id : slice) {
    AskRefresh<&ZorasvcLib::IZServer::GetConnInfo>(
        engine_, id, [this, id, asked, sync](ZorasvcLib::HResult hr, const ZorasvcLib::Variant& info, bool found) {
          if (sync != syncNumber_) return;
          // Not answered (the engine is late, or the link ended): asked
          // again a moment later, not skipped. A link that ends empties the
          // list.
          if (!ZorasvcLib::Succeeded(hr))
            asked->again.push_back(id);
          else if (found && !info.IsEmpty() && !table_.Find(id))
            ShowGuarded("E_SYNC: ", [&] { AddConnRecord(id, info); });
          if (--asked->open > 0) return;
          syncSliceAsked_ = false;
          unsynced_.insert(unsynced_.begin(), asked->again.begin(), asked->again.end());
          if (unsynced_.empty()) return;
          QTimer::singleShot(asked->again.empty() ? 0 : kSyncRetryMs, &syncSlices_, [this, sync] {
            if (sync == syncNumber_ && !syncSliceAsked_) SyncSlice();
          });
        });
  }
}

void TMonitor::AddConnRecord(uint32_t id, const ZorasvcLib::Variant& info) {
  const auto& fields = info.AsArray();
  auto record = std::make_unique<TConnData>();
  record->id = id;
  if (fields.size() > 0) record->ip = fields[0].AsUInt32();
  if (fields.size() > 1) record->userName = fields[1].AsString();
  if (fields.size() > 2) record->currentDir = AnsiFromLongPath(fields[2].AsString());
  if (fields.size() > 3) record->activity = fields[3].AsUInt32();
  if (fields.size() > 4) record->transferFile = fields[4].AsString();
  connList_.Add(std::move(record), clock_.TickCount());
}

void TMonitor::AddPastConn(const TConnData& record, const TConnStat& stat) {
  auto past = std::make_shared<TPastConn>();
  past->id = record.id;
  past->userName = record.userName;
  past->ip = record.ip;
  past->connectTime = record.connectTime;
  past->endTime = clock_.Now();
  past->downloads = record.downloads;
  past->uploads = record.uploads;
  past->stat = stat;
  TRow row;
  row.image = 3;
  if (past->connectTime == 0.0) {
    row.cells = {"", "", ""};
  } else {
    row.cells = {FormatDateTime(past->connectTime), FormatDateTime(past->endTime),
                 FormatTimeSpan(past->endTime - past->connectTime)};
  }
  row.cells.push_back(past->userName);
  row.cells.push_back(IpToText(past->ip));
  row.cells.push_back(std::to_string(past->id));
  row.past = std::move(past);
  pastConns_.Add(std::move(row));
}

void TMonitor::RetireConn(uint32_t id) {
  Tagged("E_DCD: ", [&] {
    if (!table_.Find(id)) return;
    if (selected_ == id) {
      SelectConn(std::nullopt);
      view_.ClearConnSelection();
    }
    connList_.Retire(id, clock_.TickCount());
  });
}

void TMonitor::ReleaseStaleConns() { table_.ReleaseStale(clock_.TickCount()); }

void TMonitor::FreeLiveConns() {
  unsynced_.clear();
  // The answers of a sync under way belong to the records freed here.
  ++syncNumber_;
  syncSliceAsked_ = false;
  if (selected_) {
    SelectConn(std::nullopt);
    view_.ClearConnSelection();
  }
  connList_.FreeLive();
}

// --- Run mode and server ----------------------------------------------------------------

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
  std::vector<TRequest> asked;
  for (const TConnData* live : table_.LiveRecords()) {
    ids.push_back(live->id);
    asked.push_back(Request<&ZorasvcLib::IZServer::GetConnStat>(live->id));
  }
  if (ids.empty()) return;
  engine_.Send(std::move(asked), TAsker::kWindow, [this, ids](const std::vector<TAnswer>& answers) {
    for (size_t i = 0; i < ids.size(); ++i) {
      const TConnData* record = table_.Find(ids[i]);
      if (!record) continue;
      auto [hr, stat, ok] = Read<&ZorasvcLib::IZServer::GetConnStat>(answers.at(i));
      TConnStat read;
      if (ok) Tagged("E_RCS_GCS: ", [&] { read = ConnStatFromVariant(stat); });
      AddConnLog(ids[i], Lang(kLangDisconnected));
      AddPastConn(*record, read);
    }
  });
}

// --- Logs -------------------------------------------------------------------------------

void TMonitor::AddSysLog(const std::string& text) { log_.AddSysLog(text); }

void TMonitor::AddConnLog(uint32_t id, const std::string& text) { log_.AddConnLog(id, table_.Find(id), text); }

void TMonitor::RunGuarded(const char* tag, const std::function<void()>& step) { Tagged(tag, step); }

void TMonitor::LogTimerTimer() {
  if (++logTimerDepth_ >= 2) {
    --logTimerDepth_;
    return;
  }
  try {
    RunGuarded("E_LT_UCLE:  ", [&] { log_.UpdateConnLogEdit(settings_.LogMaxLines()); });
    RunGuarded("E_LT_ULE:  ", [&] { log_.UpdateLogEdit(settings_.LogMaxLines()); });
  } catch (const std::exception& error) {
    LogException(error);
  }
  --logTimerDepth_;
}

// --- Statistics -------------------------------------------------------------------------

void TMonitor::GlobalTimerTimer() {
  if (++globalTimerDepth_ >= 2) {
    --globalTimerDepth_;
    return;
  }
  // The engine is asked once a tick, and not while it owes answers: a
  // refresh never piles up behind them (nor behind its own steps).
  tickSkipsEngine_ = engine_.OwesAnswers();
  try {
    RunGuarded("E_GT_RSC:  ", [&] { ReleaseStaleConns(); });
    RunGuarded("E_GT_UCA:  ", [&] { UpdateConnActivity(); });
    RunGuarded("E_GT_USS:  ", [&] { UpdateServerStat(); });
    RunGuarded("E_GT_UCS:  ", [&] { UpdateConnStat(); });
    RunGuarded("E_GT_USTB:  ", [&] { UpdateStatusBar(); });
    RunGuarded("E_GT_UTI:  ", [&] { UpdateTrayHint(); });
    RunGuarded("E_GT_UST:  ", [&] { UpdateSpyTab(); });
    RunGuarded("E_GT_UFL:  ", [&] { UpdateFileLists(); });
  } catch (const std::exception& error) {
    LogException(error);
  }
  --globalTimerDepth_;
}

void TMonitor::ShowGuarded(const char* tag, const std::function<void()>& show) {
  try {
    RunGuarded(tag, show);
  } catch (const std::exception& error) {
    LogException(error);
  }
}

void TMonitor::SetLabel(TMonitorLabel label, const std::string& text) {
  auto& shown = labels_[static_cast<size_t>(label)];
  if (shown && *shown == text) return;
  shown = text;
  view_.SetLabel(label, VisibleText(text));
}

bool TMonitor::SkipsEngine() const { return globalTimerDepth_ > 0 ? tickSkipsEngine_ : engine_.OwesAnswers(); }

uint32_t TMonitor::CurrentConns(bool clean) const {
  return clean ? engineConns_ : static_cast<uint32_t>(table_.LiveCount());
}

void TMonitor::UpdateConnActivity() {
  if (table_.LiveCount() == 0 || SkipsEngine()) return;
  // One request per connection: with thousands open, a tick asks a share
  // of them and the next tick goes on from there.
  const std::vector<TConnData*> records = table_.LiveRecords();
  auto from = std::lower_bound(records.begin(), records.end(), activityCursor_,
                               [](const TConnData* record, uint32_t id) { return record->id < id; });
  const size_t first = static_cast<size_t>(from - records.begin());
  activityCursor_ = 0;
  for (size_t n = 0; n < records.size(); ++n) {
    const TConnData* record = records[(first + n) % records.size()];
    if (n == kActivityPerTick) {
      activityCursor_ = record->id;
      break;
    }
    if (record->retireTick != 0) continue;
    const uint32_t id = record->id;
    AskRefresh<&ZorasvcLib::IZServer::GetConnActivity>(engine_, id, [this, id](ZorasvcLib::HResult hr, uint32_t activity, bool ok) {
      TConnData* asked = table_.Find(id);
      if (!asked || asked->retireTick != 0) return;
      // The engine answered that it knows no such connection. Its last
      // events (a download's end, its disconnection) may come after this
      // answer: they retire the row with its past record and hits. Still
      // here at a later refresh that hears the same, its end was missed (a
      // record rebuilt after its disconnection was handled), and the row
      // would stay for good.
      if (hr == ZorasvcLib::S_OK && !ok) {
        if (asked->unknownToEngine) ShowGuarded("E_GT_UCA:  ", [&] { RetireConn(id); });
        else asked->unknownToEngine = true;
        return;
      }
      if (ok && activity != asked->activity) {
        asked->activity = activity;
        connList_.Refresh(*asked);
      }
      if (ok) NoteActivity(*asked);
    });
  }
}

void TMonitor::NoteActivity(TConnData& record) {
  auto runs = [](const std::vector<TTransferFile>& list) {
    return std::any_of(list.begin(), list.end(), [](const TTransferFile& t) { return t.Running(); });
  };
  const bool quiet = (runs(record.downloads) && record.activity != kDownloading) ||
                     (runs(record.uploads) && record.activity != kUploading);
  if (!quiet) {
    record.quietRefreshes = 0;
    return;
  }
  if (++record.quietRefreshes < 2) return;
  record.quietRefreshes = 0;
  const uint32_t id = record.id;
  AskRefresh<&ZorasvcLib::IZServer::GetConnStat>(engine_, id, [this, id](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
    // Events delivered before the answer may have retired the record.
    TConnData* still = table_.Find(id);
    if (!ok || !still || still->retireTick != 0) return;
    ShowGuarded("E_GT_NA:   ", [&] {
      std::optional<TConnStat> counted;
      Tagged("E_RCS_GCS: ", [&] { counted = ConnStatFromVariant(stat); });
      if (!counted) return;
      FailRunningTransfers(*still, *counted);
      if (selected_ == id) ShowConnTransfers(*still);
    });
  });
}

void TMonitor::MarkFailed(TTransferFile& transfer, int64_t bytes) {
  transfer.end = clock_.Now();
  transfer.duration = static_cast<uint32_t>(std::lround(std::max(0.0, (transfer.end - transfer.begin) * 86400000.0)));
  transfer.size = bytes;
  transfer.failed = true;
}

void TMonitor::FailRunningTransfers(TConnData& record, const TConnStat& counted) {
  const std::array<std::pair<std::vector<TTransferFile>*, uint64_t>, 2> lists{
      {{&record.downloads, counted.bytesDown}, {&record.uploads, counted.bytesUp}}};
  for (auto [list, total] : lists) {
    uint64_t told = 0;
    for (const TTransferFile& transfer : *list)
      if (!transfer.Running() && transfer.size > 0) told += static_cast<uint64_t>(transfer.size);
    for (TTransferFile& transfer : *list) {
      if (!transfer.Running()) continue;
      const bool known = record.seenFromStart && total >= told;
      MarkFailed(transfer, known ? static_cast<int64_t>(total - told) : -1);
      told = total;  // a second one running (its start missed) gets 0
    }
  }
}

void TMonitor::UpdateServerStat() {
  if (!serverStat_.running) {
    ShowStoppedServer(Lang(kLangStopped_152));
    return;
  }
  if (SkipsEngine()) {
    ShowServerStat();
    return;
  }
  if (settings_.RunMode() == TRunMode::kClean) {
    AskRefresh<&ZorasvcLib::IZServer::GetConns>(engine_, [this](ZorasvcLib::HResult hr, uint32_t count) {
      if (hr == ZorasvcLib::S_OK) engineConns_ = count;
    });
  }
  AskRefresh<&ZorasvcLib::IZServer::GetServerStat>(
      engine_, [this](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
        if (ok) serverStat_.Read(stat);
        if (serverStat_.running && !engineGone_) ShowGuarded("E_GT_USS:  ", [&] { ShowServerStat(); });
      });
}

void TMonitor::ShowServerStat() {
  const TServerStatData& s = serverStat_;
  const double now = clock_.Now();
  // A start time not read yet (the window has just attached) is no run time.
  const double since = s.startTime == 0.0 ? now : s.startTime;
  SetLabel(TMonitorLabel::SOnOff, Lang(kLangRunning));
  SetLabel(TMonitorLabel::STimeOn, FormatTimeSpan(now - since));
  bool transferring = false;
  for (TConnData* record : table_.LiveRecords()) transferring = transferring || record->Transferring();
  if (!transferring) serverSampler_.Reset();
  serverSampler_.AddSample(clock_.TickCount(), s.bytesDown, s.bytesUp);
  SetLabel(TMonitorLabel::SSpeed, TwoRates(serverSampler_.DownloadRate() / 1024, serverSampler_.UploadRate() / 1024));
  SetLabel(TMonitorLabel::SFiles, Format("%" PRIu64 " / %" PRIu64, s.filesDown, s.filesUp));
  SetLabel(TMonitorLabel::STraffic, TwoRates(s.bytesDown / 1048576.0, s.bytesUp / 1048576.0));
  SetLabel(TMonitorLabel::SConns,
           Format("%u / %" PRIu64, CurrentConns(settings_.RunMode() == TRunMode::kClean), s.connections));
  SetLabel(TMonitorLabel::SPRunTime, FormatSecondsSpan(now - since, s.totalRunSeconds));
  SetLabel(TMonitorLabel::SPConns, std::to_string(s.totalConnections));
  SetLabel(TMonitorLabel::SPDownFiles, std::to_string(s.totalFilesDown));
  SetLabel(TMonitorLabel::SPUpFiles, std::to_string(s.totalFilesUp));
  SetLabel(TMonitorLabel::SPDownBytes, Format("%.2f", s.totalBytesDown / 1048576.0));
  SetLabel(TMonitorLabel::SPUpBytes, Format("%.2f", s.totalBytesUp / 1048576.0));
}

void TMonitor::ShowStoppedServer(const std::string& state) {
  SetLabel(TMonitorLabel::SOnOff, state);
  SetLabel(TMonitorLabel::STimeOn, "00:00:00");
  for (TMonitorLabel label :
       {TMonitorLabel::SSpeed, TMonitorLabel::SFiles, TMonitorLabel::STraffic, TMonitorLabel::SConns}) {
    SetLabel(label, "0 / 0");
  }
}

void TMonitor::ShowNoConnection() {
  SetLabel(TMonitorLabel::ConnName, " " + Lang(kLangUser_102) + "  ");
  for (TMonitorLabel label :
       {TMonitorLabel::CTimeOn, TMonitorLabel::CSpeed, TMonitorLabel::CFiles, TMonitorLabel::CTraffic}) {
    SetLabel(label, "");
  }
}

void TMonitor::UpdateConnStat() {
  TConnData* record = selected_ ? table_.Find(*selected_) : nullptr;
  if (!record) {
    ShowNoConnection();
    return;
  }
  SetLabel(TMonitorLabel::ConnName, " " + Lang(kLangUser_102) + "  " + record->Caption() + "  ");
  SetLabel(TMonitorLabel::CTimeOn,
           record->connectTime == 0.0 ? std::string() : FormatTimeSpan(clock_.Now() - record->connectTime));
  if (SkipsEngine()) return;
  const uint32_t id = record->id;
  AskRefresh<&ZorasvcLib::IZServer::GetConnStat>(
      engine_, id, [this, id](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
        if (selected_ != id) return;
        ShowGuarded("E_GT_UCS:  ", [&] {
          if (ok) Tagged("E_RCS_GCS: ", [&] { connStat_ = ConnStatFromVariant(stat); });
          ShowConnStat(id);
        });
      });
}

void TMonitor::ShowConnStat(uint32_t id) {
  const TConnData* record = table_.Find(id);
  if (!record || !record->Transferring()) connSampler_.Reset();
  connSampler_.AddSample(clock_.TickCount(), connStat_.bytesDown, connStat_.bytesUp);
  SetLabel(TMonitorLabel::CSpeed, TwoRates(connSampler_.DownloadRate() / 1024, connSampler_.UploadRate() / 1024));
  SetLabel(TMonitorLabel::CFiles, Format("%u / %u", connStat_.filesDown, connStat_.filesUp));
  SetLabel(TMonitorLabel::CTraffic, TwoRates(connStat_.bytesDown / 1048576.0, connStat_.bytesUp / 1048576.0));
}

void TMonitor::UpdateStatusBar() {
  if (engineGone_) {
    SetLabel(TMonitorLabel::StatusServer, Lang(kLangEngineGone_521));
    SetLabel(TMonitorLabel::StatusConns, Lang(kLangConnections_155) + "-");
    return;
  }
  const bool running = serverStat_.running;
  SetLabel(TMonitorLabel::StatusServer, Lang(running ? kLangServerRunning : kLangServerStopped));
  const uint32_t count = running ? CurrentConns(settings_.RunMode() == TRunMode::kClean) : 0;
  SetLabel(TMonitorLabel::StatusConns, Lang(kLangConnections_155) + std::to_string(count));
}

std::string TrayHint(const std::string& hintTemplate, const TTrayValues& v) {
  std::string hint = hintTemplate;
  const std::pair<const char*, std::string> macros[] = {
      {"$(CURCONNS)", std::to_string(v.curConns)},      {"$(DOWNBYTES)", std::to_string(v.downBytes)},
      {"$(DOWNFILES)", std::to_string(v.downFiles)},    {"$(TOTALCONNS)", std::to_string(v.totalConns)},
      {"$(UPBYTES)", std::to_string(v.upBytes)},        {"$(UPFILES)", std::to_string(v.upFiles)},
      {"$(P_DOWNBYTES)", std::to_string(v.pDownBytes)}, {"$(P_DOWNFILES)", std::to_string(v.pDownFiles)},
      {"$(P_TOTALCONNS)", std::to_string(v.pTotalConns)}, {"$(P_UPBYTES)", std::to_string(v.pUpBytes)},
      {"$(P_UPFILES)", std::to_string(v.pUpFiles)},     {"$(RUNTIME)", v.runTime},
      {"$(P_RUNTIME)", v.pRunTime},
  };
  for (const auto& [macro, value] : macros) ReplaceAll(hint, macro, value);
  return CutCharacters(hint, 127);
}

void TMonitor::SetServerRunning(bool running) {
  engineGone_ = false;
  serverStat_.running = running;
}

void TMonitor::UpdateTrayHint() {
  if (engineGone_) {
    if (trayIcon_ == 1 && trayHint_ == Lang(kLangEngineGone_523)) return;
    trayIcon_ = 1;
    trayHint_ = Lang(kLangEngineGone_523);
    view_.SetTray(1, trayHint_);
    return;
  }
  const TServerStatData& s = serverStat_;
  const uint32_t count = s.running ? CurrentConns(runMode_ == TRunMode::kClean) : 0;
  const int icon = !s.running ? 1 : (count > 0 ? 2 : 0);
  const double now = clock_.Now();
  const double since = s.startTime == 0.0 ? now : s.startTime;
  TTrayValues values{count,
                     s.bytesDown,
                     s.filesDown,
                     s.connections,
                     s.bytesUp,
                     s.filesUp,
                     s.totalBytesDown,
                     s.totalFilesDown,
                     s.totalConnections,
                     s.totalBytesUp,
                     s.totalFilesUp,
                     FormatTimeSpan(now - since),
                     FormatSecondsSpan(now - since, s.totalRunSeconds)};
  std::string hint = TrayHint(settings_.TrayPopupHint(), values);
  if (trayIcon_ == icon && hint == trayHint_) return;
  trayIcon_ = icon;
  trayHint_ = hint;
  view_.SetTray(icon, hint);
}

void TMonitor::UpdateSpyTab() {
  std::string caption = Lang(kLangSpy) + "  ";
  if (log_.spying) {
    if (const TConnData* record = table_.Find(log_.spiedId)) {
      caption += record->Caption();
    } else {
      log_.spying = false;
    }
  }
  SetLabel(TMonitorLabel::SpyCaption, caption);
}

void TMonitor::UpdateFileLists() {
  downloads_.Trim(settings_.ListMaxItems()[0]);
  uploads_.Trim(settings_.ListMaxItems()[1]);
  pastConns_.Trim(settings_.ListMaxItems()[2]);
  denied_.Trim(settings_.ListMaxItems()[3]);
}

// --- Selection and actions ------------------------------------------------------------

std::optional<uint32_t> TMonitor::SelectedConn() const { return selected_; }

void TMonitor::SelectConn(std::optional<uint32_t> id) {
  log_.ClearConnBuffer();
  view_.ClearLog(TLogView::kConn);
  connDownloads_.Clear();
  connUploads_.Clear();
  const TConnData* record = id ? table_.Find(*id) : nullptr;
  selected_ = record ? std::optional<uint32_t>(record->id) : std::nullopt;
  log_.hasSelected = record != nullptr;
  log_.selectedId = record ? record->id : 0;
  log_.selectedColour = record ? record->colour : 0;
  if (record) ShowConnTransfers(*record);
}

void TMonitor::ShowConnTransfers(const TConnData& record) {
  connDownloads_.Clear();
  connUploads_.Clear();
  shownRunning_ = false;
  for (TTransferFile transfer : record.downloads) connDownloads_.Add(ConnTransferRow(transfer, 0));
  for (TTransferFile transfer : record.uploads) connUploads_.Add(ConnTransferRow(transfer, 1));
  for (const auto* list : {&record.downloads, &record.uploads})
    for (const TTransferFile& transfer : *list) shownRunning_ = shownRunning_ || transfer.Running();
}

void TMonitor::SelectPastConn(std::optional<size_t> row) {
  for (TMonitorLabel label : {TMonitorLabel::PastConnName, TMonitorLabel::PCTimeOn, TMonitorLabel::PCFiles,
                              TMonitorLabel::PCTraffic}) {
    SetLabel(label, "");
  }
  pastConnDownloads_.Clear();
  pastConnUploads_.Clear();
  if (!row || *row >= pastConns_.Count()) return;
  const TRow& shown = pastConns_.RowAt(*row);
  if (!shown.past) return;
  const TPastConn& past = *shown.past;
  SetLabel(TMonitorLabel::PastConnName, " " + Lang(kLangUser_102) + "  " + past.Caption() + "  ");
  SetLabel(TMonitorLabel::PCTimeOn, shown.cells[2]);
  SetLabel(TMonitorLabel::PCFiles, Format("%u / %u", past.stat.filesDown, past.stat.filesUp));
  SetLabel(TMonitorLabel::PCTraffic, TwoRates(past.stat.bytesDown / 1048576.0, past.stat.bytesUp / 1048576.0));
  for (TTransferFile transfer : past.downloads) pastConnDownloads_.Add(ConnTransferRow(transfer, 0));
  for (TTransferFile transfer : past.uploads) pastConnUploads_.Add(ConnTransferRow(transfer, 1));
}

void TMonitor::SpyUserActionExecute() {
  const TConnData* record = selected_ ? table_.Find(*selected_) : nullptr;
  if (!record) return;
  log_.spying = true;
  if (record->id != log_.spiedId) {
    // Taking away an identifier the engine does not spy on does nothing:
    // there is no answer to act on (one that does not come is told).
    Ask<&ZorasvcLib::IZServer::StopSpy>(engine_, log_.spiedId, [](ZorasvcLib::HResult, bool) {});
    log_.spiedId = record->id;
    log_.spyColour = record->colour;
    view_.ClearLog(TLogView::kSpy);
  }
  // False only for a connection that has ended: its DisConnect event takes
  // it out of every view, the spy page's title included.
  Ask<&ZorasvcLib::IZServer::SpyConn>(engine_, log_.spiedId, [](ZorasvcLib::HResult, bool) {});
  view_.ShowSpyPage();
}

void TMonitor::StopSpyActionExecute() {
  // As in SpyUserActionExecute: nothing to act on.
  Ask<&ZorasvcLib::IZServer::StopSpy>(engine_, log_.spiedId, [](ZorasvcLib::HResult, bool) {});
  log_.spying = false;
}

void TMonitor::StopTransferActionExecute() {
  const TConnData* selected = selected_ ? table_.Find(*selected_) : nullptr;
  if (!selected) return;
  const uint32_t id = selected->id;
  Ask<&ZorasvcLib::IZServer::StopTransfer>(engine_, id, [this, id](ZorasvcLib::HResult hr, bool ok) {
    TConnData* record = table_.Find(id);
    if (hr != ZorasvcLib::S_OK || !ok || !record) return;
    // A stopped transfer is not counted and no end of it is told: the
    // connection's own list marks it here, or it would stay there as a
    // transfer of no bytes and no time.
    auto& list = record->activity == kUploading ? record->uploads : record->downloads;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->end != 0.0) continue;
      it->end = clock_.Now();
      it->duration = static_cast<uint32_t>(std::max(0.0, (it->end - it->begin) * 86400000.0));
      it->stopped = true;
      break;
    }
    if (selected_ == id) ShowConnTransfers(*record);
  });
}

void TMonitor::KillConnActionExecute(uint32_t banSeconds) {
  if (!selected_ || !table_.Find(*selected_)) return;
  const uint32_t id = *selected_;
  // False only for a connection that had ended already: retired here
  // either way, as its DisConnect event would.
  Ask<&ZorasvcLib::IZServer::KillConn>(engine_, id, banSeconds, [](ZorasvcLib::HResult, bool) {});
  RetireConn(id);
}

void TMonitor::CopyIPActionExecute() {
  if (const TConnData* record = selected_ ? table_.Find(*selected_) : nullptr) {
    view_.SetClipboardText(IpToText(record->ip));
  }
}

void TMonitor::ClearLogView(TLogView view) { view_.ClearLog(view); }

void TMonitor::ClearList(TMonitorList list) {
  TRowsModel* rows = nullptr;
  switch (list) {
    case TMonitorList::kDownloads: rows = &downloads_; break;
    case TMonitorList::kUploads: rows = &uploads_; break;
    case TMonitorList::kPastConns: rows = &pastConns_; break;
    case TMonitorList::kDenied: rows = &denied_; break;
    case TMonitorList::kDownHits: break;
  }
  const size_t count = rows ? rows->Count() : downHits_.Size();
  const bool busy = count >= 3000;
  if (busy) view_.SetBusy(true);
  if (rows) {
    rows->Clear();
  } else {
    downHits_.Clear();
  }
  if (list == TMonitorList::kPastConns) SelectPastConn(std::nullopt);
  if (busy) view_.SetBusy(false);
}

// --- Download hits ----------------------------------------------------------------------

void TMonitor::LoadDownHits() { downHits_.Load(HomeFolder()); }

void TMonitor::SaveDownHits() const { downHits_.Save(HomeFolder()); }

void TMonitor::CountDownHit(const std::string& file, const TConnData* record) {
  if (file.empty() || !record) return;
  downHits_.CountHit(file, record->Caption(), clock_.Now());
}

// --- Cells ------------------------------------------------------------------------------

namespace {

std::vector<std::string> TransferTimes(TTransferFile& transfer) {
  if (transfer.duration == 0) transfer.duration = 1;
  const double speed = static_cast<double>(transfer.size) * 1000.0 / transfer.duration;
  return {transfer.file, FormatBytes(static_cast<uint64_t>(transfer.size)), FormatElapsed(transfer.duration),
          FormatSize(speed)};
}

}  // namespace

std::vector<std::string> TransferCells(TTransferFile& transfer, const TConnData* record) {
  std::vector<std::string> cells = TransferTimes(transfer);
  cells.push_back(record ? record->userName : std::string());
  cells.push_back(record ? IpToText(record->ip) : std::string());
  cells.push_back(FormatTimeOfDay(transfer.begin));
  cells.push_back(FormatTimeOfDay(transfer.end));
  cells.push_back(record ? std::to_string(record->id) : std::string());
  return cells;
}

TRow ConnTransferRow(TTransferFile& transfer, int image) {
  return TRow{ConnTransferCells(transfer), transfer.stopped || transfer.failed ? 2 : image, {}};
}

std::vector<std::string> ConnTransferCells(TTransferFile& transfer) {
  std::vector<std::string> cells = TransferTimes(transfer);
  cells.push_back(FormatTimeOfDay(transfer.begin));
  cells.push_back(FormatTimeOfDay(transfer.end));
  if (transfer.stopped || transfer.size < 0) {
    // Neither size nor speed is known of a transfer nobody counted.
    cells[1] = cells[3] = "";
  }
  if (transfer.stopped) cells[5] += " " + Lang(kLangStopped_553);
  if (transfer.failed) cells[5] += " " + Lang(kLangFailed);
  return cells;
}

namespace MonitorColumns {

using K = TColumnKind;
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
