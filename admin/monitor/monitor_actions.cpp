// TMonitor: the selections of the connection lists and the connection
// actions (spy, stop a transfer, kill, copy the address, clear).

#include "admin/monitor/monitor.h"

#include <algorithm>

#include "admin/base/lang_names.h"
#include "admin/base/number_text.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/monitor/monitor_format.h"

namespace ZORASRV {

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
  SetLabel(TMonitorLabel::PastConnName, " " + LangUtf8(kLangUser_102) + "  " + past.Caption() + "  ");
  SetLabel(TMonitorLabel::PCTimeOn, shown.cells[2]);
  SetLabel(TMonitorLabel::PCFiles, FormatText("%u / %u", past.stat.filesDown, past.stat.filesUp));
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
    // transfer of no bytes and no time; its bytes the session's counters
    // tell, as of one that failed.
    const bool download = record->activity != kUploading;
    auto& list = download ? record->downloads : record->uploads;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->end != 0.0) continue;
      it->end = clock_.Now();
      it->duration = static_cast<uint32_t>(std::max(0.0, (it->end - it->begin) * 86400000.0));
      it->size = -1;
      it->stopped = true;
      CountStoppedTransfer(id, download, static_cast<size_t>(list.rend() - it) - 1);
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

}  // namespace ZORASRV
