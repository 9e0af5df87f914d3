/*
 * Keeps the server's counters in one Figures record, with the connection-limit tables beside it,
 * all behind one mutex. Event methods update figures_ and the tables under the lock, while readers
 * take a single Snapshot copy and format outside it, so each output reflects one moment.
 * figures_.runtime holds finished runs only, and Save adds the current run while running is set.
 * Counters are 64-bit in memory and leave as high/low word pairs, both in the document and in the
 * automation array.
 */
#include "engine/state/server_stat.h"

#include <cstdio>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/macro_text.h"
#include "engine/base/object.h"
#include "engine/state/counter_pair.h"

namespace ZORAD {
namespace {

// 3725 seconds gives "1:02:05"; hours do not wrap at 24.
std::string HoursMinutesSeconds(uint64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
  return text;
}

// High word first, so each counter takes two adjacent positions.
void AppendPair(std::vector<ServerStatValue>& out, uint64_t value) {
  out.emplace_back(HighWord(value));
  out.emplace_back(LowWord(value));
}

// Counts in the live tables: one more, or one less with the entry removed
// when it reaches 0.
template <typename Key>
void CountIn(std::unordered_map<Key, uint32_t>& table, const Key& key) {
  // operator[] inserts 0 for a new key before the increment, so a first entry counts 1.
  ++table[key];
}

template <typename Key>
void CountOut(std::unordered_map<Key, uint32_t>& table, const Key& key) {
  auto entry = table.find(key);
  if (entry == table.end()) return;
  // A missing key is ignored, so an unmatched decrement creates no entry; erasing at 1 keeps only
  // keys with open connections in the table.
  if (entry->second <= 1) {
    table.erase(entry);
  } else {
    --entry->second;
  }
}

template <typename Key>
bool CountReaches(const std::unordered_map<Key, uint32_t>& table, const Key& key, uint32_t limit) {
  auto entry = table.find(key);
  // With limit 3 and two connections counted for an address, this is false until a third arrives;
  // an absent key reaches no limit.
  return entry != table.end() && entry->second >= limit;
}

}  // namespace

CServerStat::CServerStat(const WallClock& clock) : clock_(clock) {}

// The values are read by position as runtime, connections, downloadfiles, uploadfiles,
// downloadbytes and uploadbytes, each from a high child and then a low child; element names are
// not checked.
void CServerStat::Load(const XmlNode& serverStat) {
  XmlNode totalstat = serverStat.FirstChild();
  if (!totalstat) throw CException();
  XmlNode child = totalstat.FirstChild();
  uint64_t values[6] = {};
  for (uint64_t& value : values) {
    uint32_t high = 0;
    uint32_t low = 0;
    if (!child) throw CException();
    XmlUtil::ReadUInt(child, high);
    child = child.NextSibling();
    if (!child) throw CException();
    XmlUtil::ReadUInt(child, low);
    child = child.NextSibling();
    value = JoinWords(high, low);
  }
  if (!totalstat.NextSibling()) throw CException();
  // All six values are parsed before the lock is taken, so a throw part-way through leaves the
  // figures unchanged.
  std::lock_guard<std::mutex> hold(mutex_);
  figures_.runtime = values[0];
  figures_.total = Counters{values[1], values[2], values[3], values[4], values[5]};
}

std::string CServerStat::Save() const {
  const Figures f = Snapshot();
  // The current run's seconds go into the text only, never into figures_.runtime, so periodic
  // saves do not add the same seconds twice.
  const uint64_t runSeconds = f.running ? EngineUtil::SecondsBetween(f.starttime, clock_.LocalNow()) : 0;
  std::string out;
  out.reserve(1024);
  out += "<server_stat>\r\n<totalstat>\r\n";
  out += FormatCounterPair("runtime", f.runtime + runSeconds);
  out += FormatCounterPair("connections", f.total.connections);
  out += FormatCounterPair("downloadfiles", f.total.downloadfiles);
  out += FormatCounterPair("uploadfiles", f.total.uploadfiles);
  out += FormatCounterPair("downloadbytes", f.total.downloadbytes);
  out += FormatCounterPair("uploadbytes", f.total.uploadbytes);
  out += "</totalstat>\r\n<laststat>\r\n";
  out += "<starttime>" + XmlUtil::FormatDateTime(f.starttime) + "</starttime>\r\n";
  out += "<shutdowntime>" + XmlUtil::FormatDateTime(f.shutdowntime) + "</shutdowntime>\r\n";
  out += FormatCounterPair("connections", f.sinceStart.connections);
  out += FormatCounterPair("downloadfiles", f.sinceStart.downloadfiles);
  out += FormatCounterPair("uploadfiles", f.sinceStart.uploadfiles);
  out += FormatCounterPair("downloadbytes", f.sinceStart.downloadbytes);
  out += FormatCounterPair("uploadbytes", f.sinceStart.uploadbytes);
  out += "<lastconnecttime>" + XmlUtil::FormatDateTime(f.lastconnecttime) + "</lastconnecttime>\r\n";
  out += "<lastconnectip>" + FormatDottedAddress(f.lastconnectip) + "</lastconnectip>\r\n";
  out += "</laststat>\r\n</server_stat>\r\n";
  return out;
}

void CServerStat::MarkStart() {
  const DateTime now = clock_.LocalNow();
  std::lock_guard<std::mutex> hold(mutex_);
  figures_.starttime = now;
  figures_.running = true;
}

void CServerStat::MarkStop() {
  const DateTime now = clock_.LocalNow();
  std::lock_guard<std::mutex> hold(mutex_);
  figures_.shutdowntime = now;
  // Only a run opened by MarkStart is added, so a second MarkStop adds nothing.
  if (figures_.running) figures_.runtime += EngineUtil::SecondsBetween(figures_.starttime, now);
  figures_.running = false;
  figures_.sinceStart = Counters{};
  // With the open set emptied, OnDisconnect calls that arrive later for connections of the ended
  // run are ignored.
  openConnections_.clear();
  connectionsPerAddress_.clear();
  loginsPerUser_.clear();
}

void CServerStat::OnConnect(uint32_t connectionId, uint32_t address) {
  const DateTime now = clock_.LocalNow();
  std::lock_guard<std::mutex> hold(mutex_);
  // The identifier is remembered so that OnDisconnect can tell an open connection from one never
  // seen or already closed.
  openConnections_.insert(connectionId);
  ++figures_.total.connections;
  ++figures_.sinceStart.connections;
  figures_.lastconnectip = address;
  figures_.lastconnecttime = now;
  CountIn(connectionsPerAddress_, address);
}

void CServerStat::OnDisconnect(uint32_t connectionId, uint32_t address, const std::string& user) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The counts are decremented only when the identifier was open, so a second disconnect for the
  // same identifier changes nothing.
  if (openConnections_.erase(connectionId) == 0) return;
  CountOut(connectionsPerAddress_, address);
  // An empty name means no login was counted for this connection.
  if (!user.empty()) CountOut(loginsPerUser_, user);
}

void CServerStat::OnLogin(const std::string& user) {
  std::lock_guard<std::mutex> hold(mutex_);
  CountIn(loginsPerUser_, user);
}

uint32_t CServerStat::GetOpenConnections() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<uint32_t>(openConnections_.size());
}

bool CServerStat::IsIpConnLimitReached(uint32_t address, uint32_t limit) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return CountReaches(connectionsPerAddress_, address, limit);
}

bool CServerStat::IsUserConnLimitReached(const std::string& user, uint32_t limit) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return CountReaches(loginsPerUser_, user, limit);
}

void CServerStat::AddDownloadBytes(uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  figures_.total.downloadbytes += count;
  figures_.sinceStart.downloadbytes += count;
  // The drained counter is zeroed only by GetTempStatAndReset, not by MarkStop.
  drainedDownloadBytes_ += count;
}

void CServerStat::AddUploadBytes(uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  figures_.total.uploadbytes += count;
  figures_.sinceStart.uploadbytes += count;
  drainedUploadBytes_ += count;
}

void CServerStat::AddDownloadFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++figures_.total.downloadfiles;
  ++figures_.sinceStart.downloadfiles;
}

void CServerStat::AddUploadFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++figures_.total.uploadfiles;
  ++figures_.sinceStart.uploadfiles;
}

// Reading and zeroing happen under one lock hold, so bytes added by another thread fall into
// either this result or the next one, never both and never neither.
void CServerStat::GetTempStatAndReset(uint64_t& downloadBytes, uint64_t& uploadBytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  downloadBytes = drainedDownloadBytes_;
  uploadBytes = drainedUploadBytes_;
  drainedDownloadBytes_ = 0;
  drainedUploadBytes_ = 0;
}

std::vector<ServerStatValue> CServerStat::GetServerStat() const {
  const Figures f = Snapshot();
  std::vector<ServerStatValue> out;
  out.reserve(25);
  // In this order the since-start pairs fill positions 0 to 9, then come starttime at 10,
  // lastconnectip at 11 and lastconnecttime at 12, the lifetime pairs at 13 to 22 and runtime at
  // 23 and 24, 25 values in all.
  for (const Counters* counters : {&f.sinceStart, &f.total}) {
    AppendPair(out, counters->connections);
    AppendPair(out, counters->downloadfiles);
    AppendPair(out, counters->uploadfiles);
    AppendPair(out, counters->downloadbytes);
    AppendPair(out, counters->uploadbytes);
    if (counters == &f.sinceStart) {
      out.emplace_back(f.starttime);
      out.emplace_back(f.lastconnectip);
      out.emplace_back(f.lastconnecttime);
    }
  }
  AppendPair(out, f.runtime);
  return out;
}

std::string CServerStat::ExpandMacros(std::string_view text) const {
  const Figures f = Snapshot();
  const uint64_t runSeconds = EngineUtil::SecondsBetween(f.starttime, clock_.LocalNow());
  std::string out(text);
  // Unprefixed macros give since-start figures or the current connection count; macros with P_
  // give lifetime totals.
  ReplaceMacro(out, "$(CURCONNS)", std::to_string(f.openConnections));
  ReplaceMacro(out, "$(TOTALCONNS)", std::to_string(f.sinceStart.connections));
  ReplaceMacro(out, "$(STARTYEAR)", std::to_string(f.starttime.year));
  ReplaceMacro(out, "$(STARTMONTH)", std::to_string(f.starttime.month));
  ReplaceMacro(out, "$(STARTDAY)", std::to_string(f.starttime.day));
  ReplaceMacro(out, "$(STARTTIME)", FormatTimeOfDay(f.starttime));
  ReplaceMacro(out, "$(DOWNFILES)", std::to_string(f.sinceStart.downloadfiles));
  ReplaceMacro(out, "$(DOWNBYTES)", FormatMegabytes(f.sinceStart.downloadbytes));
  ReplaceMacro(out, "$(UPFILES)", std::to_string(f.sinceStart.uploadfiles));
  ReplaceMacro(out, "$(UPBYTES)", FormatMegabytes(f.sinceStart.uploadbytes));
  ReplaceMacro(out, "$(P_DOWNFILES)", std::to_string(f.total.downloadfiles));
  ReplaceMacro(out, "$(P_DOWNBYTES)", FormatMegabytes(f.total.downloadbytes));
  ReplaceMacro(out, "$(P_TOTALCONNS)", std::to_string(f.total.connections));
  ReplaceMacro(out, "$(P_UPFILES)", std::to_string(f.total.uploadfiles));
  ReplaceMacro(out, "$(P_UPBYTES)", FormatMegabytes(f.total.uploadbytes));
  ReplaceMacro(out, "$(P_RUNTIME)", HoursMinutesSeconds(f.runtime + runSeconds));
  return out;
}

uint32_t CServerStat::GetConnectionIdSeed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Unsigned arithmetic makes a low word of 4294967295 give a seed of 0.
  return LowWord(figures_.total.connections) + 1;
}

CServerStat::Figures CServerStat::Snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  Figures copy = figures_;
  // The count comes from the live set under the same lock as the copy, so it matches the figures
  // beside it.
  copy.openConnections = static_cast<uint32_t>(openConnections_.size());
  return copy;
}

}  // namespace ZORAD
