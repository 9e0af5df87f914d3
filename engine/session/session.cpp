/*
 * Implements the accounting of one control connection. Each happening updates the counters under
 * the session mutex, then calls the account statistics and the log hub outside it. Credit and
 * quota decisions start from CurrentTerms, which takes the current account, its statistics, the
 * ratio flag and the counting method. Per-session methods keep the credit in counters_, and
 * all-session methods keep it in the account's CUserStat. Lines of commands, replies and finished
 * transfers collect in held_ and are written together by the hub's WriteHeld at a reply, at login
 * events and at disconnect.
 */
#include "engine/session/session.h"

#include <limits>

#include "engine/config/ratio.h"
#include "engine/config/reply.h"
#include "engine/config/user_conf.h"
#include "engine/session/server_log.h"
#include "engine/state/user_stat.h"

namespace ZORAD {
namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  // Clamps at the maximum instead of wrapping: with a = max − 5 and b = 10, max − b is below a, so
  // the result is max.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Any method value outside these four makes all three tests false. With the ratio on, a download
// block is then checked against the account's credit by its size, and nothing is spent or earned.
bool IsPerSession(int method) { return method == kBytesPerSession || method == kFilesPerSession; }
bool CountsBytes(int method) { return method == kBytesPerSession || method == kBytesAllSession; }
bool CountsFiles(int method) { return method == kFilesPerSession || method == kFilesAllSession; }

}  // namespace

void CSession::Init(CServerLog* hub, uint32_t connectionId, uint32_t clientAddress) {
  std::lock_guard<std::mutex> hold(mutex_);
  hub_ = hub;
  // The whole identity is replaced with a default one, dropping any earlier user, before the id
  // and address are set.
  info_ = CSessionInfo{};
  info_.connectionId = connectionId;
  info_.clientAddress = clientAddress;
}

// --- Happenings --------------------------------------------------------------

void CSession::OnConnect() {
  if (hub_ != nullptr) hub_->OnNewConnection(info_);
}

void CSession::OnLogin(CUserConf& user) {
  // A second login returns before anything changes, so the initial credit and the open-login count
  // are taken only once.
  if (info_.IsLoggedIn()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    info_.user = &user;
    info_.userStat = &user.Stat();
    info_.userName = user.GetName();
    counters_.credit = user.GetInitialCredit();
    // Cleared so that OnLogout reports this login.
    loggedOut_ = false;
  }
  // Called after the lock is released, since the session mutex is never held while the account is
  // called.
  user.Stat().OnLogin(info_.clientAddress);
  // Lines held so far are written first, so they precede the login line.
  WriteHeldLines();
  if (hub_ != nullptr) hub_->OnLogin(info_);
}

void CSession::OnLoginRefused(std::string_view account, std::string_view reason) {
  WriteHeldLines();
  if (hub_ != nullptr) hub_->OnLoginRefused(info_, account, reason);
}

void CSession::OnPasswordRefused() {
  WriteHeldLines();
  if (hub_ != nullptr) hub_->OnPasswordRefused(info_);
}

void CSession::OnCommand(std::string_view command, std::string_view argument) {
  // Passing held_ lets the hub keep the command's line back until its reply.
  if (hub_ != nullptr) hub_->OnCommand(info_, command, argument, &held_);
}

void CSession::OnReply(std::string_view command, std::string_view reply) {
  if (hub_ == nullptr) return;
  hub_->OnReply(info_, command, reply, &held_);
  // The reply's line joins held_, and the whole batch goes out with one write.
  hub_->WriteHeld(held_);
}

void CSession::WriteHeldLines() {
  if (hub_ != nullptr) hub_->WriteHeld(held_);
}

void CSession::OnChangeDir(const std::string& realDirectory) {
  if (hub_ != nullptr) hub_->OnChangeDir(info_, realDirectory);
}

void CSession::OnBeginSend(const std::string& realPath) {
  if (hub_ != nullptr) hub_->OnBeginSend(info_, realPath);
}

void CSession::OnBeginRecv(const std::string& realPath) {
  if (hub_ != nullptr) hub_->OnBeginRecv(info_, realPath);
}

// Returns 0 at once without a ratio. With the bytes methods and a session credit of 1000, a
// 4096-byte block is refused with 1 and the reply set. With the files methods, one credit is
// needed whatever the size.
int CSession::CheckCredit(uint32_t size, std::string& reply) {
  const Terms terms = CurrentTerms();
  if (!terms.ratio) return 0;
  const uint64_t needed = CountsFiles(terms.method) ? 1 : size;
  if (HasCredit(terms, needed)) return 0;
  reply = Reply(ReplyCode::kTransferAborted, kNoCreditText);
  return 1;
}

void CSession::AddDownloadBytes(uint32_t count) {
  if (hub_ != nullptr) hub_->AddDownloadBytes(count);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // pendingDown_ is zeroed by TakeTempStat, while counters_.bytesDown lasts for the whole
    // connection.
    pendingDown_ += count;
    counters_.bytesDown += count;
  }
  const Terms terms = CurrentTerms();
  if (terms.stat != nullptr) terms.stat->AddDownloadBytes(count);
  if (terms.ratio && CountsBytes(terms.method)) SpendCredit(terms, count);
}

int CSession::ReserveUploadQuota(uint32_t size, std::string& reply) {
  const Terms terms = CurrentTerms();
  // Before login there is no account, so the block passes with nothing reserved.
  if (terms.user == nullptr) return 0;
  const uint64_t quota = terms.user->GetDiskQuota();
  // A quota of 0 means no limit. Otherwise TryAddQuota both checks the fit and reserves the room.
  if (quota == 0 || terms.stat->TryAddQuota(size, quota)) return 0;
  reply = Reply(ReplyCode::kTransferAborted, kQuotaText);
  return 1;
}

void CSession::AddUploadBytes(uint32_t count) {
  const Terms terms = CurrentTerms();
  if (hub_ != nullptr) hub_->AddUploadBytes(count);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pendingUp_ += count;
    counters_.bytesUp += count;
  }
  if (terms.stat != nullptr) terms.stat->AddUploadBytes(count);
  // The account's CalcCredit decides how much credit the written bytes earn.
  if (terms.ratio && CountsBytes(terms.method)) EarnCredit(terms, terms.user->CalcCredit(count));
}

void CSession::OnDownloadDone(const std::string& realPath, uint64_t bytes, uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++counters_.filesDown;
  }
  const Terms terms = CurrentTerms();
  if (terms.stat != nullptr) terms.stat->AddDownloadFile();
  if (terms.ratio && CountsFiles(terms.method)) SpendCredit(terms, 1);
  // Passing held_ keeps the transfer's line until the transfer's reply.
  if (hub_ != nullptr) hub_->OnDownloadDone(info_, realPath, bytes, milliseconds, &held_);
}

void CSession::OnUploadDone(const std::string& realPath, uint64_t bytes, uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++counters_.filesUp;
  }
  const Terms terms = CurrentTerms();
  if (terms.stat != nullptr) terms.stat->AddUploadFile();
  if (terms.ratio && CountsFiles(terms.method)) EarnCredit(terms, terms.user->CalcCredit(1));
  if (hub_ != nullptr) hub_->OnUploadDone(info_, realPath, bytes, milliseconds, &held_);
}

void CSession::OnUploadFailed(const std::string& realPath) {
  if (hub_ != nullptr) hub_->OnUploadFailed(info_, realPath);
}

void CSession::GiveBackQuota(uint64_t size) {
  const Terms terms = CurrentTerms();
  // Gives back only under a nonzero quota, matching ReserveUploadQuota, which reserves nothing
  // when the quota is 0, so the used quota stays balanced.
  if (terms.user != nullptr && terms.user->GetDiskQuota() != 0) terms.stat->ReleaseQuota(size);
}

void CSession::OnFileDeleted(const std::string& realPath, uint64_t size) {
  GiveBackQuota(size);
  if (hub_ != nullptr) hub_->OnFileDeleted(info_, realPath);
}

void CSession::OnDirCreated(const std::string& realPath) {
  if (hub_ != nullptr) hub_->OnDirCreated(info_, realPath);
}

void CSession::OnDirDeleted(const std::string& realPath) {
  if (hub_ != nullptr) hub_->OnDirDeleted(info_, realPath);
}

void CSession::OnFileRenamed(const std::string& oldPath, const std::string& newPath) {
  if (hub_ != nullptr) hub_->OnFileRenamed(info_, oldPath, newPath);
}

void CSession::OnLogout() {
  // Skipped when not logged in or already reported. OnLogin clears loggedOut_, so each login
  // reports once.
  if (!info_.IsLoggedIn() || loggedOut_) return;
  loggedOut_ = true;
  if (hub_ != nullptr) hub_->OnLogout(info_);
}

void CSession::OnSessionTimeout(uint32_t limitMs) {
  if (hub_ != nullptr) hub_->OnSessionTimeout(info_, limitMs);
}

void CSession::OnIdleTimeout(uint32_t limitMs) {
  if (hub_ != nullptr) hub_->OnIdleTimeout(info_, limitMs);
}

void CSession::OnDisconnect(uint32_t connectedMs) {
  // Held lines are written first so they precede the disconnect line; userStat's OnLogout then
  // gives back the account's open-login count.
  WriteHeldLines();
  if (info_.userStat != nullptr) info_.userStat->OnLogout();
  if (hub_ != nullptr) hub_->OnDisconnect(info_, GetCounters(), connectedMs);
}

// --- Queries -------------------------------------------------------------------

CSessionInfo CSession::GetInfoForTesting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return info_;
}

CSessionCounters CSession::GetCounters() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_;
}

// Each 64-bit counter is split into a high and a low word, e.g. 4294967301 bytes becomes 1 and 5.
std::array<uint32_t, 8> CSession::GetConnStat() const {
  const CSessionCounters c = GetCounters();
  auto high = [](uint64_t v) { return static_cast<uint32_t>(v >> 32); };
  auto low = [](uint64_t v) { return static_cast<uint32_t>(v); };
  return {c.filesDown, c.filesUp, high(c.bytesDown), low(c.bytesDown), high(c.bytesUp), low(c.bytesUp),
          high(c.credit), low(c.credit)};
}

void CSession::TakeTempStat(uint64_t& downloadBytes, uint64_t& uploadBytes) {
  // The read and the zeroing happen in one hold, so bytes added concurrently land in this take or
  // the next.
  std::lock_guard<std::mutex> hold(mutex_);
  downloadBytes = pendingDown_;
  uploadBytes = pendingUp_;
  pendingDown_ = 0;
  pendingUp_ = 0;
}

// --- Credit ------------------------------------------------------------------

CSession::Terms CSession::CurrentTerms() const {
  // Without an account, or with the ratio off, ratio stays false and method stays 0.
  Terms terms;
  terms.user = info_.user;
  terms.stat = info_.userStat;
  if (terms.user != nullptr && terms.user->IsRatioEnabled()) {
    terms.ratio = true;
    terms.method = terms.user->GetCountMethod();
  }
  return terms;
}

bool CSession::HasCredit(const Terms& terms, uint64_t amount) const {
  if (!IsPerSession(terms.method)) return terms.stat->HasCredit(amount);
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_.credit >= amount;
}

void CSession::SpendCredit(const Terms& terms, uint64_t amount) {
  if (!IsPerSession(terms.method)) return terms.stat->SpendCredit(amount);
  std::lock_guard<std::mutex> hold(mutex_);
  // Floors at zero instead of wrapping: a credit of 100 minus 150 leaves 0.
  counters_.credit = counters_.credit > amount ? counters_.credit - amount : 0;
}

void CSession::EarnCredit(const Terms& terms, uint64_t amount) {
  if (!IsPerSession(terms.method)) return terms.stat->AddCredit(amount);
  std::lock_guard<std::mutex> hold(mutex_);
  counters_.credit = SaturatingAdd(counters_.credit, amount);
}

}  // namespace ZORAD
