/*
 * Turns each engine event into changes to the connection records, list rows and log lines. A
 * handler finds its connection in table_ by id; when a record is found it updates it and refreshes
 * its row in connList_, and the log line is written even when no record is found. A transfer start
 * appends an open entry to the record's download or upload list and marks older running ones in
 * that list as failed. A transfer end closes the newest matching entry or appends a complete one,
 * then adds a row to downloads_ or uploads_. Only the selected connection's transfer lists are
 * redrawn.
 */
#include "admin/monitor/monitor.h"

// TMonitor's handlers of the engine's server events (VServer*, one per event,
// named after it): each turns one event into records, list rows and log lines.

#include <array>
#include <cinttypes>
#include <cstdio>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/base/path_util.h"
#include "admin/monitor/conn_data.h"
#include "admin/monitor/monitor_clock.h"

namespace ZORASRV {
namespace {

// Returns a reference into LangStr; callers build their text by concatenating copies of it.
const std::string& Lang(size_t index) { return LangStr[index].text; }

}  // namespace

void TMonitor::VServerSysMessage(uint32_t, const std::string& message) { AddSysLog(message); }

// The start time is set only when ok is nonzero, so a failed start keeps the earlier one and
// leaves running false.
void TMonitor::VServerServerStart(uint32_t ok, uint32_t ip, uint32_t port) {
  const std::string text = Lang(ok ? kLangFtpServerStarted : kLangFtpServerFailedStart) + Lang(kLangPort_136) +
                           std::to_string(port) + ", " + Lang(kLangAddress) + IpToText(ip);
  serverStat_.running = ok != 0;
  if (ok) serverStat_.startTime = clock_.Now();
  AddSysLog(text);
}

void TMonitor::VServerServerStop() {
  FreeLiveConns();
  serverStat_.running = false;
  AddSysLog(Lang(kLangFtpServerStopped));
}

// Runs the stop handler only while running is set, so a stop the engine already reported does not
// free the connections or log the stop a second time.
void TMonitor::ServerStoppedFromWindow() {
  if (serverStat_.running) VServerServerStop();
}

// The record is registered with the current tick; its id is the engine's connection id that later
// events look it up by.
void TMonitor::VServerNewConnection(uint32_t id, uint32_t ip) {
  auto record = std::make_unique<TConnData>();
  record->id = id;
  record->ip = ip;
  record->connectTime = clock_.Now();
  record->seenFromStart = true;
  connList_.Add(std::move(record), clock_.TickCount());
  AddConnLog(id, Lang(kLangConnected));
}

// Running transfers are marked failed before AddPastConn, so the past connection is built from
// finished lists; RetireConn runs even when no record exists for the id.
void TMonitor::VServerDisConnect(uint32_t id, const ZorasvcLib::Variant& stat) {
  AddConnLog(id, Lang(kLangDisconnected));
  if (TConnData* record = table_.Find(id)) {
    const TConnStat counted = ConnStatFromVariant(stat);
    FailRunningTransfers(*record, counted);
    AddPastConn(*record, counted);
  }
  RetireConn(id);
}

void TMonitor::VServerLogin(uint32_t id, const std::string& userName) {
  if (TConnData* record = table_.Find(id)) {
    record->userName = userName;
    // With no homeDir_ callback the directory stays empty until a ChangeDir event fills it.
    record->currentDir = homeDir_ ? AnsiFromLongPath(homeDir_(userName)) : std::string();
    connList_.Refresh(*record);
  }
  AddConnLog(id, Lang(kLangUser_141) + " " + userName + " " + Lang(kLangLogged));
}

void TMonitor::VServerClientCmd(uint32_t id, const std::string& cmd) { AddConnLog(id, cmd); }

void TMonitor::VServerServerReply(uint32_t id, const std::string& reply) { AddConnLog(id, reply); }

void TMonitor::VServerChangeDir(uint32_t id, const std::string& dir) {
  if (TConnData* record = table_.Find(id)) {
    record->currentDir = AnsiFromLongPath(dir);
    connList_.Refresh(*record);
  }
}

// The file is converted with AnsiFromLongPath before it is stored, so TransferOver can match its
// entry by comparing the converted name.
void TMonitor::BeginTransfer(uint32_t id, const std::string& path, bool download) {
  const std::string file = AnsiFromLongPath(path);
  if (TConnData* record = table_.Find(id)) {
    record->activity = download ? kDownloading : kUploading;
    record->transferFile = file;
    connList_.Refresh(*record);
    auto& list = download ? record->downloads : record->uploads;
    // One still running ended without a word: its bytes can no longer be
    // told from this one's.
    bool failed = false;
    // Every running entry in the same direction is failed, not just the newest, because one
    // connection can only report one transfer at a time in the code shown.
    for (TTransferFile& running : list) {
      if (!running.Running()) continue;
      MarkFailed(running, -1);
      failed = true;
    }
    TTransferFile transfer;
    transfer.file = file;
    transfer.begin = clock_.Now();
    list.push_back(std::move(transfer));
    // The selected lists are redrawn only when an entry changed to failed; a new running entry
    // alone is not added to them here.
    if (failed && selected_ == id) ShowConnTransfers(*record);
  }
  AddConnLog(id, Lang(download ? kLangDownloadStarted : kLangUploadStarted) + " \"" + file + "\"");
}

void TMonitor::VServerBeginSendFile(uint32_t id, const std::string& file) { BeginTransfer(id, file, true); }

void TMonitor::VServerBeginRecvFile(uint32_t id, const std::string& file) { BeginTransfer(id, file, false); }

// Closes the transfer that the engine reports as finished with its byte count and milliseconds.
void TMonitor::TransferOver(uint32_t id, const std::string& path, int64_t bytes, uint32_t ms, bool download) {
  TTransferFile transfer;
  transfer.file = AnsiFromLongPath(path);
  transfer.end = clock_.Now();
  transfer.duration = ms;
  transfer.size = bytes;
  TConnData* record = table_.Find(id);
  if (record) {
    record->activity = kBrowsing;
    connList_.Refresh(*record);
    auto& list = download ? record->downloads : record->uploads;
    bool found = false;
    // The search runs newest first and stops at the first entry with the same file, so repeated
    // transfers of one file close the latest one.
    for (auto it = list.rbegin(); it != list.rend() && !found; ++it) {
      // One stopped just as it ended, or taken as failed, is told here
      // after all.
      if (it->file == transfer.file && (it->Running() || it->stopped || it->failed)) {
        // Clearing stopped and failed lets a real end overwrite the -1 size that a stop or a later
        // begin put there.
        it->end = transfer.end;
        it->duration = transfer.duration;
        it->size = transfer.size;
        it->stopped = false;
        it->failed = false;
        // The list row and the shown row then carry the begin time of the start event, not an
        // empty one.
        transfer.begin = it->begin;
        found = true;
      }
    }
    // Its start came before the record was made.
    if (!found) list.push_back(transfer);
  }
  (download ? downloads_ : uploads_).Add(TRow{TransferCells(transfer, record), download ? 0 : 1, {}});
  // Hits are counted only for downloads and only when the setting is on; the record may be null
  // when the start was never seen.
  if (download && settings_.HitsEnable()) CountDownHit(transfer.file, record);
  if (record && selected_ == record->id) {
    // Lists that show a running row show the record again, where that row
    // has just ended; others take the ended one as their newest.
    if (shownRunning_) ShowConnTransfers(*record);
    else (download ? connDownloads_ : connUploads_).Add(ConnTransferRow(transfer, download ? 0 : 1));
  }
  // The format is built at run time from language texts, with "%s", PRId64 and "%.2f" slots; for
  // example, 1500 ms is printed as 1.50 seconds.
  const std::string format = Lang(download ? kLangDownloadFinished : kLangUploadFinished) + " \"%s\" %" PRId64 +
                             Lang(kLangBytes) + ", %.2f" + Lang(kLangSeconds);
  // The first snprintf with a null buffer only measures the length of the result.
  const int needed = std::snprintf(nullptr, 0, format.c_str(), transfer.file.c_str(), bytes, ms * 0.001);
  // A negative result, from an encoding error, gives an empty text.
  std::string text(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  // Passing size + 1 lets snprintf write its terminating null into the string's own terminator
  // slot.
  std::snprintf(text.data(), text.size() + 1, format.c_str(), transfer.file.c_str(), bytes, ms * 0.001);
  AddConnLog(id, text);
}

void TMonitor::VServerSendFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms) {
  TransferOver(id, file, bytes, ms, true);
}

void TMonitor::VServerRecvFileOver(uint32_t id, const std::string& file, int64_t bytes, uint32_t ms) {
  TransferOver(id, file, bytes, ms, false);
}

// Only types 0 to 2 get a text; any other type leaves the kind cell empty, but the row is still
// added with image 4.
void TMonitor::VServerDenyConnection(uint32_t ip, int32_t type) {
  std::string kind;
  // The three kinds of refusal have consecutive texts in lang.xml.
  if (type >= 0 && type <= 2) kind = Lang(kLangIpRulesAntiHammer + static_cast<size_t>(type));
  denied_.Add(TRow{{FormatDateTime(clock_.Now()), IpToText(ip), std::move(kind)}, 4, {}});
}

}  // namespace ZORASRV
