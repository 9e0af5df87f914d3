// TMonitor: the connection records kept in step with the engine: the
// connections open now read a slice at a time, and records retired,
// released and freed.

#include "admin/monitor/monitor.h"

#include <QTimer>

#include "admin/base/number_text.h"
#include "admin/base/path_util.h"
#include "admin/monitor/monitor_format.h"

namespace ZORASRV {

namespace {

// How many records one slice of a sync asks for, and how soon a record the
// engine did not answer for is asked again.
constexpr size_t kSyncSliceConns = 64;
constexpr int kSyncRetryMs = 200;

}  // namespace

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
  RunGuarded("E_DCD: ", [&] {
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

}  // namespace ZORASRV
