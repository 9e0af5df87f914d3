// TMonitor: the periodic refresh (the global timer): the connections'
// activity, the server's and the selected connection's statistics, the
// status bar, the tray hint, the spy page and the file lists.

#include "admin/monitor/monitor.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/monitor/monitor_format.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {

using platform::text::VisibleText;

namespace {

// Cuts |text| to at most |count| characters without splitting one.
std::string CutCharacters(const std::string& text, size_t count) {
  // Characters are counted as the bytes that are not UTF-8 continuation bytes (top two bits other
  // than 10). The cut falls just before the lead byte of character number |count| + 1, so a
  // multibyte character is kept whole or dropped whole. Example: "aé" with count 1 counts 'a' at i
  // = 0; at i = 1, the lead byte of é, characters equals count and "a" is returned.
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == count) return text.substr(0, i);
      ++characters;
    }
  }
  // No lead byte came after |count| characters, so the text already fits and is returned whole.
  return text;
}

}  // namespace

// What |step| raised is raised again as TMyException with |tag| in front of
// its message (the tag alone for an exception without one).
void TMonitor::RunGuarded(const char* tag, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    // The tag and the message are joined with nothing between them, which is why every tag ends in
    // spaces. Example: "E_GT_USS:  " and "boom" give "E_GT_USS:  boom".
    throw TMyException(tag + std::string(error.what()));
  } catch (...) {
    // An exception that is not a std::exception, such as a thrown int, carries no text, so only
    // the tag is raised.
    throw TMyException(tag);
  }
}

// The depth counter makes the method non-reentrant. A call made while a tick is still under way
// sees a depth of 2, undoes its increment and returns, so the steps of one tick never interleave
// with those of another.
void TMonitor::GlobalTimerTimer(bool askEngine) {
  if (++globalTimerDepth_ >= 2) {
    --globalTimerDepth_;
    return;
  }
  // The engine is asked once a tick, and not while it owes answers: a
  // refresh never piles up behind them (nor behind its own steps).
  tickSkipsEngine_ = !askEngine || engine_.OwesAnswers();
  // The steps run in this order. The first one to throw is tagged by RunGuarded, and the catch
  // below logs it, so the steps after it are skipped for this tick only.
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
  // This is reached after a logged failure too, so a failing step does not block the ticks that
  // follow.
  --globalTimerDepth_;
}

// Engine answers arrive in callbacks, outside the timer's own catch. This tags a failure raised
// there and logs it, so it does not leave the callback.
void TMonitor::ShowGuarded(const char* tag, const std::function<void()>& show) {
  try {
    RunGuarded(tag, show);
  } catch (const std::exception& error) {
    LogException(error);
  }
}

// labels_ keeps the last raw text sent for each label. An equal text is not sent to the view
// again, while the first write always goes through because the optional is still empty. The raw
// text is compared, and VisibleText is applied only to what is shown.
void TMonitor::SetLabel(TMonitorLabel label, const std::string& text) {
  auto& shown = labels_[static_cast<size_t>(label)];
  if (shown && *shown == text) return;
  shown = text;
  view_.SetLabel(label, VisibleText(text));
}

// Inside a tick, the choice made at its start holds for every step. Without that, the tick's own
// first requests would make the engine owe answers, and the later steps would ask nothing. A call
// made outside a tick asks the engine directly.
bool TMonitor::SkipsEngine() const { return globalTimerDepth_ > 0 ? tickSkipsEngine_ : engine_.OwesAnswers(); }

// In clean mode the live table holds no records, so the count is the one the engine reported
// through GetConns in UpdateServerStat.
uint32_t TMonitor::CurrentConns(bool clean) const {
  return clean ? engineConns_ : static_cast<uint32_t>(table_.LiveCount());
}

void TMonitor::UpdateConnActivity() {
  if (table_.LiveCount() == 0 || SkipsEngine()) return;
  // One request per connection: with thousands open, a tick asks a share
  // of them and the next tick goes on from there.
  const std::vector<TConnData*> records = table_.LiveRecords();
  // lower_bound needs the records in ascending id order. The cursor is the first id not asked on
  // the last tick; if that record has since gone, the search lands on the next larger id. A cursor
  // past every id gives first == size, and the modulo below then starts again from index 0.
  auto from = std::lower_bound(records.begin(), records.end(), activityCursor_,
                               [](const TConnData* record, uint32_t id) { return record->id < id; });
  const size_t first = static_cast<size_t>(from - records.begin());
  // If this pass reaches every record without filling its share, the cursor stays 0 and the next
  // tick starts from the lowest id.
  activityCursor_ = 0;
  for (size_t n = 0; n < records.size(); ++n) {
    const TConnData* record = records[(first + n) % records.size()];
    // n counts every record visited, retired ones included. The record at position
    // kActivityPerTick is not asked now; its id becomes the start of the next tick, so consecutive
    // ticks ask consecutive ids.
    if (n == kActivityPerTick) {
      activityCursor_ = record->id;
      break;
    }
    // Retired rows stay in the table until they are released, but they are not asked about. They
    // still use up a place in this tick's share.
    if (record->retireTick != 0) continue;
    const uint32_t id = record->id;
    AskRefresh<&ZorasvcLib::IZServer::GetConnActivity>(engine_, id, [this, id](ZorasvcLib::HResult hr, uint32_t activity, bool ok) {
      // The answer may come after the record was retired or freed, so the record is looked up
      // again by its id.
      TConnData* asked = table_.Find(id);
      if (!asked || asked->retireTick != 0) return;
      // The engine answered that it knows no such connection. Its last
      // events (a download's end, its disconnection) may come after this
      // answer: they retire the row with its past record and hits. Still
      // here at a later refresh that hears the same, its end was missed (a
      // record rebuilt after its disconnection was handled), and the row
      // would stay for good.
      if (hr == ZorasvcLib::S_OK && !ok) {
        // The first "unknown" answer only sets the flag. The row is retired by a later answer that
        // finds the flag already set.
        if (asked->unknownToEngine) ShowGuarded("E_GT_UCA:  ", [&] { RetireConn(id); });
        else asked->unknownToEngine = true;
        return;
      }
      // The row is redrawn only when the activity actually changed.
      if (ok && activity != asked->activity) {
        asked->activity = activity;
        connList_.Refresh(*asked);
      }
      // A failed call (ok false) tells nothing about the connection, so it neither retires the row
      // nor counts as a quiet refresh.
      if (ok) NoteActivity(*asked);
    });
  }
}

// "Quiet" means a download is running while the engine reports an activity other than
// kDownloading, or an upload is running while it reports other than kUploading. The first quiet
// refresh only raises the count to 1. The second one resets the count and asks for the session
// counters. Any refresh that is not quiet starts the count again.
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
  // The counters give the bytes to the running transfers, which are then marked failed. The
  // selected connection's transfer lists are redrawn so the change shows at once.
  AskRefresh<&ZorasvcLib::IZServer::GetConnStat>(engine_, id, [this, id](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
    // Events delivered before the answer may have retired the record.
    TConnData* still = table_.Find(id);
    if (!ok || !still || still->retireTick != 0) return;
    ShowGuarded("E_GT_NA:   ", [&] {
      std::optional<TConnStat> counted;
      // A read that throws is tagged E_RCS_GCS, then tagged again with E_GT_NA by ShowGuarded and
      // logged, and no transfer is marked.
      RunGuarded("E_RCS_GCS: ", [&] { counted = ConnStatFromVariant(stat); });
      if (!counted) return;
      FailRunningTransfers(*still, *counted);
      if (selected_ == id) ShowConnTransfers(*still);
    });
  });
}

void TMonitor::MarkFailed(TTransferFile& transfer, int64_t bytes) {
  transfer.end = clock_.Now();
  // Clock times are fractions of a day, so the difference times 86400000 is in milliseconds. A
  // negative difference counts as 0. Example: ends 2 s apart give 2 / 86400 days, which is 2000
  // ms.
  transfer.duration = static_cast<uint32_t>(std::lround(std::max(0.0, (transfer.end - transfer.begin) * 86400000.0)));
  transfer.size = bytes;
  transfer.failed = true;
}

// told adds up the sizes of the transfers in a list that are no longer running and have a positive
// size. The session counter minus told is what the running transfer moved. Example: a counter of
// 1100 with a finished 100-byte download gives 1000. The size is known only for a record seen from
// its start and when told does not exceed the counter; otherwise it is -1, which shows as an empty
// cell.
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
      // The first running transfer takes the whole remainder. Setting told to total leaves 0 for
      // any other transfer still running.
      told = total;  // a second one running (its start missed) gets 0
    }
  }
}

// index is the transfer's position when it was stopped. The answer is used only if that entry is
// still a stopped transfer with an unknown (negative) size. The same arithmetic as in
// FailRunningTransfers applies, except that the stopped transfer is kept out of told.
void TMonitor::CountStoppedTransfer(uint32_t id, bool download, size_t index) {
  Ask<&ZorasvcLib::IZServer::GetConnStat>(
      engine_, id, [this, id, download, index](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
        TConnData* record = table_.Find(id);
        if (!ok || !record || record->retireTick != 0) return;
        ShowGuarded("E_STC_GCS:  ", [&] {
          std::optional<TConnStat> counted;
          RunGuarded("E_RCS_GCS: ", [&] { counted = ConnStatFromVariant(stat); });
          std::vector<TTransferFile>& list = download ? record->downloads : record->uploads;
          if (!counted || index >= list.size() || !list[index].stopped || list[index].size >= 0) return;
          const uint64_t total = download ? counted->bytesDown : counted->bytesUp;
          uint64_t told = 0;
          for (size_t i = 0; i < list.size(); ++i)
            if (i != index && !list[i].Running() && list[i].size > 0) told += static_cast<uint64_t>(list[i].size);
          // Example: a counter of 3072 with no other finished transfer gives the stopped transfer
          // 3072 bytes.
          if (!record->seenFromStart || total < told) return;
          list[index].size = static_cast<int64_t>(total - told);
          if (selected_ == id) ShowConnTransfers(*record);
        });
      });
}

// A stopped server shows zeros without asking the engine. A tick that skips the engine shows the
// last values read, so the run time still moves on.
void TMonitor::UpdateServerStat() {
  if (!serverStat_.running) {
    ShowStoppedServer(LangUtf8(kLangStopped_152));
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
        // A late answer is shown only while the server runs and the engine is present, so it
        // cannot overwrite the stopped or gone panels. An answer with ok false shows the values
        // kept from before.
        if (serverStat_.running && !engineGone_) ShowGuarded("E_GT_USS:  ", [&] { ShowServerStat(); });
      });
}

void TMonitor::ShowServerStat() {
  const TServerStatData& s = serverStat_;
  const double now = clock_.Now();
  // A start time not read yet (the window has just attached) is no run time.
  const double since = s.startTime == 0.0 ? now : s.startTime;
  SetLabel(TMonitorLabel::SOnOff, LangUtf8(kLangRunning));
  SetLabel(TMonitorLabel::STimeOn, FormatTimeSpan(now - since));
  bool transferring = false;
  // When no live record is transferring, the sampler is cleared, so the speed drops to 0 instead
  // of keeping a rate from old samples.
  for (TConnData* record : table_.LiveRecords()) transferring = transferring || record->Transferring();
  if (!transferring) serverSampler_.Reset();
  serverSampler_.AddSample(clock_.TickCount(), s.bytesDown, s.bytesUp);
  SetLabel(TMonitorLabel::SSpeed, TwoRates(serverSampler_.DownloadRate() / 1024, serverSampler_.UploadRate() / 1024));
  SetLabel(TMonitorLabel::SFiles, FormatText("%" PRIu64 " / %" PRIu64, s.filesDown, s.filesUp));
  // Totals are shown in MiB. Example: 5 << 20 bytes down shows as "5.00".
  SetLabel(TMonitorLabel::STraffic, TwoRates(s.bytesDown / 1048576.0, s.bytesUp / 1048576.0));
  SetLabel(TMonitorLabel::SConns,
           FormatText("%u / %" PRIu64, CurrentConns(settings_.RunMode() == TRunMode::kClean), s.connections));
  // The past run seconds are added to the current run. Example: 3600 s plus 61 s shows as
  // "01:01:01".
  SetLabel(TMonitorLabel::SPRunTime, FormatSecondsSpan(now - since, s.totalRunSeconds));
  SetLabel(TMonitorLabel::SPConns, std::to_string(s.totalConnections));
  SetLabel(TMonitorLabel::SPDownFiles, std::to_string(s.totalFilesDown));
  SetLabel(TMonitorLabel::SPUpFiles, std::to_string(s.totalFilesUp));
  SetLabel(TMonitorLabel::SPDownBytes, FormatText("%.2f", s.totalBytesDown / 1048576.0));
  SetLabel(TMonitorLabel::SPUpBytes, FormatText("%.2f", s.totalBytesUp / 1048576.0));
}

// Only the live panels are reset. The all-time labels (SP...) keep the values they had.
void TMonitor::ShowStoppedServer(const std::string& state) {
  SetLabel(TMonitorLabel::SOnOff, state);
  SetLabel(TMonitorLabel::STimeOn, "00:00:00");
  for (TMonitorLabel label :
       {TMonitorLabel::SSpeed, TMonitorLabel::SFiles, TMonitorLabel::STraffic, TMonitorLabel::SConns}) {
    SetLabel(label, "0 / 0");
  }
}

void TMonitor::ShowNoConnection() {
  SetLabel(TMonitorLabel::ConnName, " " + LangUtf8(kLangUser_102) + "  ");
  for (TMonitorLabel label :
       {TMonitorLabel::CTimeOn, TMonitorLabel::CSpeed, TMonitorLabel::CFiles, TMonitorLabel::CTraffic}) {
    SetLabel(label, "");
  }
}

// The name and the connection time come from the record, without asking the engine. A record built
// by a sync has a connectTime of 0 and shows no time.
void TMonitor::UpdateConnStat() {
  TConnData* record = selected_ ? table_.Find(*selected_) : nullptr;
  if (!record) {
    ShowNoConnection();
    return;
  }
  SetLabel(TMonitorLabel::ConnName, " " + LangUtf8(kLangUser_102) + "  " + record->Caption() + "  ");
  SetLabel(TMonitorLabel::CTimeOn,
           record->connectTime == 0.0 ? std::string() : FormatTimeSpan(clock_.Now() - record->connectTime));
  if (SkipsEngine()) return;
  const uint32_t id = record->id;
  AskRefresh<&ZorasvcLib::IZServer::GetConnStat>(
      engine_, id, [this, id](ZorasvcLib::HResult, const ZorasvcLib::Variant& stat, bool ok) {
        // The answer is dropped if the selection changed while it was on its way. With ok false,
        // the connStat_ kept from before is shown again.
        if (selected_ != id) return;
        ShowGuarded("E_GT_UCS:  ", [&] {
          if (ok) RunGuarded("E_RCS_GCS: ", [&] { connStat_ = ConnStatFromVariant(stat); });
          ShowConnStat(id);
        });
      });
}

void TMonitor::ShowConnStat(uint32_t id) {
  const TConnData* record = table_.Find(id);
  // The sampler is cleared when the record is gone or idle, for the same reason as in
  // ShowServerStat.
  if (!record || !record->Transferring()) connSampler_.Reset();
  connSampler_.AddSample(clock_.TickCount(), connStat_.bytesDown, connStat_.bytesUp);
  SetLabel(TMonitorLabel::CSpeed, TwoRates(connSampler_.DownloadRate() / 1024, connSampler_.UploadRate() / 1024));
  SetLabel(TMonitorLabel::CFiles, FormatText("%u / %u", connStat_.filesDown, connStat_.filesUp));
  SetLabel(TMonitorLabel::CTraffic, TwoRates(connStat_.bytesDown / 1048576.0, connStat_.bytesUp / 1048576.0));
}

void TMonitor::UpdateStatusBar() {
  if (engineGone_) {
    SetLabel(TMonitorLabel::StatusServer, LangUtf8(kLangEngineGone_521));
    SetLabel(TMonitorLabel::StatusConns, LangUtf8(kLangConnections_155) + "-");
    return;
  }
  const bool running = serverStat_.running;
  SetLabel(TMonitorLabel::StatusServer, LangUtf8(running ? kLangServerRunning : kLangServerStopped));
  // A stopped server shows 0 connections, whatever records remain.
  const uint32_t count = running ? CurrentConns(settings_.RunMode() == TRunMode::kClean) : 0;
  SetLabel(TMonitorLabel::StatusConns, LangUtf8(kLangConnections_155) + std::to_string(count));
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
  // The hint is cut to 127 characters, not bytes. Example: the template "$(CURCONNS) of
  // $(TOTALCONNS)" with 2 and 7 gives "2 of 7".
  return CutCharacters(hint, 127);
}

void TMonitor::SetServerRunning(bool running) {
  // A running state reported after a loss also clears the gone state, so the panels and tray show
  // values again.
  engineGone_ = false;
  serverStat_.running = running;
}

void TMonitor::UpdateTrayHint() {
  if (engineGone_) {
    // The gone icon and text are sent only once, not on every tick.
    if (trayIcon_ == 1 && trayHint_ == LangUtf8(kLangEngineGone_523)) return;
    trayIcon_ = 1;
    trayHint_ = LangUtf8(kLangEngineGone_523);
    view_.SetTray(1, trayHint_);
    return;
  }
  const TServerStatData& s = serverStat_;
  const uint32_t count = s.running ? CurrentConns(runMode_ == TRunMode::kClean) : 0;
  // Icon 1 is a stopped server, 2 a running server with connections, and 0 a running server with
  // none.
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
  // The tray is updated only when the icon or the text changed.
  if (trayIcon_ == icon && hint == trayHint_) return;
  trayIcon_ = icon;
  trayHint_ = hint;
  view_.SetTray(icon, hint);
}

void TMonitor::UpdateSpyTab() {
  std::string caption = LangUtf8(kLangSpy) + "  ";
  if (log_.spying) {
    if (const TConnData* record = table_.Find(log_.spiedId)) {
      caption += record->Caption();
    } else {
      // The spied connection is gone, so spying ends and the caption shows "Spy" alone.
      log_.spying = false;
    }
  }
  SetLabel(TMonitorLabel::SpyCaption, caption);
}

void TMonitor::UpdateFileLists() {
  // Entries 0 to 3 of the configured maximums belong to the downloads, uploads, past connections
  // and denied lists, in that order.
  downloads_.Trim(settings_.ListMaxItems()[0]);
  uploads_.Trim(settings_.ListMaxItems()[1]);
  pastConns_.Trim(settings_.ListMaxItems()[2]);
  denied_.Trim(settings_.ListMaxItems()[3]);
}

}  // namespace ZORASRV
