/*
 * Keeps one account's statistics: a Counters struct of 64-bit counters, login and logout times and
 * addresses, guarded by a mutex, plus an atomic count of open logins. Load fills the counters from
 * the 17 children of an entry, read by position. SaveCounters writes the same children in the same
 * order, so a loaded entry saves back unchanged. Updates change counters_ under the lock, readers
 * work on a Snapshot copy, and SavedEntry caches the composed text until the counters change.
 */
#include "engine/state/user_stat.h"

#include <cinttypes>
#include <cstdio>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/macro_text.h"
#include "engine/base/object.h"
#include "engine/state/counter_pair.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// The entry's children in their written (and read) order.
constexpr int kEntryChildren = 17;

// Steps to the next child and throws CException when there is none. This is how Load rejects an
// entry with fewer than 17 children.
XmlNode NextChildOrThrow(const XmlNode& node) {
  XmlNode next = node.NextSibling();
  if (!next) throw CException();
  return next;
}

// Used for the quota and credit words. The text goes through ParseSizeText, so a size letter is
// accepted; the tests read "2k" as 2048.
uint32_t SizeWord(const XmlNode& element) {
  std::string text;
  XmlUtil::GetNodeText(element, text);
  return EngineUtil::ParseSizeText(text);
}

uint32_t NumberWord(const XmlNode& element) {
  uint32_t value = 0;
  XmlUtil::ReadUInt(element, value);
  return value;
}

}  // namespace

// The three times start at kStatisticsEpoch, which a fresh Save writes in every date element.
// Counters and addresses start at 0 from their member initialisers.
CUserStat::CUserStat(const WallClock& clock) : clock_(clock) {
  counters_.lastlogintime = kStatisticsEpoch;
  counters_.previouslogintime = kStatisticsEpoch;
  counters_.lastlogouttime = kStatisticsEpoch;
}

// A missing first child throws before the lock is taken. Fields are then filled in the order
// SaveCounters writes them, and a throw part way leaves the earlier fields with their new values.
// previouslogintime and previousloginaddress are not in the entry and keep what they held.
void CUserStat::Load(const XmlNode& entry) {
  XmlNode child = entry.FirstChild();
  if (!child) throw CException();
  std::lock_guard<std::mutex> hold(mutex_);
  Counters& c = counters_;
  // Quota and credit may carry size letters, the counters are plain numbers.
  uint32_t high = SizeWord(child);
  child = NextChildOrThrow(child);
  // JoinWords(high, low) is high * 2^32 + low, so an H of 2 and a low of 4294967295 give 3 * 2^32
  // - 1.
  c.currentquota = JoinWords(high, SizeWord(child));
  child = NextChildOrThrow(child);
  high = SizeWord(child);
  child = NextChildOrThrow(child);
  c.currentcredit = JoinWords(high, SizeWord(child));
  // Each of the five plain counters is an H child then a low child: ten children after the four of
  // quota and credit.
  for (uint64_t* counter : {&c.connections, &c.downloadfiles, &c.uploadfiles, &c.downloadbytes,
                            &c.uploadbytes}) {
    child = NextChildOrThrow(child);
    high = NumberWord(child);
    child = NextChildOrThrow(child);
    *counter = JoinWords(high, NumberWord(child));
  }
  child = NextChildOrThrow(child);
  XmlUtil::ReadDateTime(child, c.lastlogintime);
  child = NextChildOrThrow(child);
  XmlUtil::ReadDateTime(child, c.lastlogouttime);
  child = NextChildOrThrow(child);
  std::string address;
  XmlUtil::GetNodeText(child, address);
  // A text that is not a dotted address gives the all-ones value, per the tests.
  c.loginaddress = ParseDottedAddress(address);
  // Seven H/low pairs, plus the two times and the address, make the 17.
  static_assert(kEntryChildren == 2 * 7 + 3);
}

// The cache holds while savedCounters_ equals counters_ in every field under the defaulted
// operator==. Any change, even to the previous-login fields that are not written, makes the next
// call compose again. Returning the shared pointer lets a caller keep the text after a later call
// replaces savedText_.
std::shared_ptr<const std::string> CUserStat::SavedEntry() const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!savedText_ || !(savedCounters_ == counters_)) {
    // Fixed element names around numbers, dates and a dotted address:
    // nothing in it can fail to parse, so zoradstat.xml is joined from the
    // entries as they are and not parsed whole at any save.
    savedText_ = std::make_shared<const std::string>(SaveCounters(counters_));
    savedCounters_ = counters_;
  }
  return savedText_;
}

// Works on a Snapshot copy, so neither counters_ nor the cached text changes. An item that Item
// does not know saves the counters as they are.
std::string CUserStat::SaveWithItem(std::string_view item, uint64_t value) const {
  Counters counters = Snapshot();
  if (uint64_t* counter = Item(counters, item)) *counter = value;
  return SaveCounters(counters);
}

// This order is the order Load reads, so a change to one needs the same change in the other.
// FormatCounterPair writes the H element before the low one.
std::string CUserStat::SaveCounters(const Counters& c) {
  std::string out;
  out.reserve(640);
  out += FormatCounterPair("currentquota", c.currentquota);
  out += FormatCounterPair("currentcredit", c.currentcredit);
  out += FormatCounterPair("connections", c.connections);
  out += FormatCounterPair("downloadfiles", c.downloadfiles);
  out += FormatCounterPair("uploadfiles", c.uploadfiles);
  out += FormatCounterPair("downloadbytes", c.downloadbytes);
  out += FormatCounterPair("uploadbytes", c.uploadbytes);
  out += "<lastlogintime>" + XmlUtil::FormatDateTime(c.lastlogintime) + "</lastlogintime>\r\n";
  out += "<lastlogouttime>" + XmlUtil::FormatDateTime(c.lastlogouttime) + "</lastlogouttime>\r\n";
  out += "<lastloginip>" + FormatDottedAddress(c.loginaddress) + "</lastloginip>\r\n";
  return out;
}

// The clock is read before the lock, so nothing else is called while the mutex is held. The last
// login moves to the previous fields before it is overwritten, so the macros show the login before
// this one.
void CUserStat::OnLogin(uint32_t address) {
  const DateTime now = clock_.LocalNow();
  std::lock_guard<std::mutex> hold(mutex_);
  openLogins_.fetch_add(1);
  ++counters_.connections;
  counters_.previouslogintime = counters_.lastlogintime;
  counters_.previousloginaddress = counters_.loginaddress;
  counters_.loginaddress = address;
  counters_.lastlogintime = now;
}

void CUserStat::OnLogout() {
  const DateTime now = clock_.LocalNow();
  std::lock_guard<std::mutex> hold(mutex_);
  openLogins_.fetch_sub(1);
  counters_.lastlogouttime = now;
}

// Reads the atomic without the mutex, so it never waits on a holder of the lock.
bool CUserStat::HasConnections() const { return openLogins_.load() > 0; }

void CUserStat::AddDownloadBytes(uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.downloadbytes += count;
}

void CUserStat::AddUploadBytes(uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.uploadbytes += count;
}

void CUserStat::AddDownloadFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++counters_.downloadfiles;
}

void CUserStat::AddUploadFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++counters_.uploadfiles;
}

// Adds with no check against |limit|, so a limit of 0 always answers true.
bool CUserStat::AddQuotaForTesting(uint64_t size, uint64_t limit) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.currentquota += size;
  return counters_.currentquota >= limit;
}

// Testing size > limit first keeps limit - size from wrapping. Comparing with limit - size avoids
// computing currentquota + size, which could overflow. With 600 used and a limit of 1000, a size
// of 401 fails (600 > 599) and 400 fits exactly.
bool CUserStat::TryAddQuota(uint64_t size, uint64_t limit) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (size > limit || counters_.currentquota > limit - size) return false;
  counters_.currentquota += size;
  return true;
}

// Releasing more than is used leaves 0 rather than wrapping.
void CUserStat::ReleaseQuota(uint64_t size) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.currentquota = counters_.currentquota < size ? 0 : counters_.currentquota - size;
}

bool CUserStat::HasCredit(uint64_t amount) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_.currentcredit >= amount;
}

void CUserStat::AddCredit(uint64_t amount) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.currentcredit += amount;
}

void CUserStat::SpendCredit(uint64_t amount) {
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.currentcredit = counters_.currentcredit < amount ? 0 : counters_.currentcredit - amount;
}

// Only these two exact-case names are settable; every other counter, connections included, gets
// null.
uint64_t* CUserStat::Item(Counters& counters, std::string_view item) {
  if (item == "currentquota") return &counters.currentquota;
  if (item == "currentcredit") return &counters.currentcredit;
  return nullptr;
}

// Item only compares names, so a throwaway Counters is enough to ask.
bool CUserStat::IsItem(std::string_view item) {
  Counters counters;
  return Item(counters, item) != nullptr;
}

// The words arrive low first but are joined high first: SetItem("currentcredit", 5, 1) sets 2^32 +
// 5.
bool CUserStat::SetItem(std::string_view item, uint32_t low, uint32_t high) {
  std::lock_guard<std::mutex> hold(mutex_);
  uint64_t* counter = Item(counters_, item);
  if (counter == nullptr) return false;
  *counter = JoinWords(high, low);
  return true;
}

// Seven counters at two words each, high first, give 14 numbers; times and addresses are left out.
std::vector<uint32_t> CUserStat::GetUserStat() const {
  const Counters c = Snapshot();
  std::vector<uint32_t> out;
  out.reserve(14);
  for (uint64_t counter : {c.currentquota, c.currentcredit, c.connections, c.downloadfiles,
                           c.uploadfiles, c.downloadbytes, c.uploadbytes}) {
    out.push_back(HighWord(counter));
    out.push_back(LowWord(counter));
  }
  return out;
}

// Reads a Snapshot and, separately, the open count, so no lock is held while replacing, and the
// two reads may come from different moments. The last-login macros use the previous login, so
// during a session they show the one before it. Byte amounts go through FormatMegabytes, while
// $(CURCREDIT) is a plain number.
std::string CUserStat::ExpandMacros(std::string_view text) const {
  const Counters c = Snapshot();
  const int32_t open = openLogins_.load();
  const DateTime& last = c.previouslogintime;
  std::string out(text);
  ReplaceMacro(out, "$(TOTALUSERCONNS)", std::to_string(c.connections));
  ReplaceMacro(out, "$(CURUSERCONNS)", std::to_string(static_cast<uint32_t>(open)));
  ReplaceMacro(out, "$(LASTLOGINYEAR)", std::to_string(last.year));
  ReplaceMacro(out, "$(LASTLOGINMONTH)", std::to_string(last.month));
  ReplaceMacro(out, "$(LASTLOGINDAY)", std::to_string(last.day));
  ReplaceMacro(out, "$(LASTLOGINTIME)", FormatTimeOfDay(last));
  ReplaceMacro(out, "$(LASTLOGINIP)", FormatDottedAddress(c.previousloginaddress));
  ReplaceMacro(out, "$(CURCREDIT)", std::to_string(c.currentcredit));
  ReplaceMacro(out, "$(CURQUOTA)", FormatMegabytes(c.currentquota));
  ReplaceMacro(out, "$(USERDOWNFILES)", std::to_string(c.downloadfiles));
  ReplaceMacro(out, "$(USERDOWNBYTES)", FormatMegabytes(c.downloadbytes));
  ReplaceMacro(out, "$(USERUPFILES)", std::to_string(c.uploadfiles));
  ReplaceMacro(out, "$(USERUPBYTES)", FormatMegabytes(c.uploadbytes));
  return out;
}

// A copy taken under the lock, so callers format it without holding the mutex.
CUserStat::Counters CUserStat::Snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_;
}

}  // namespace ZORAD
