/*
 * Applies the checks in admission.h to the server's current settings and statistics. It also
 * passes connect and refused-login counts to the anti-hammer tracker that those settings hold.
 * Methods that use settings fetch them again on each call, so a settings replacement takes effect
 * at the next call. TakeEndedBlocks remembers the tracker it polled last, so a replaced tracker's
 * blocks are still reported, once. The address, brake and connect checks turn any exception into a
 * refusal. The account checks run inside the caller's registry hold and let exceptions through.
 */
#include "engine/admission/server_admission.h"

#include <utility>

#include "engine/admission/admission.h"
#include "engine/base/wall_clock.h"
#include "engine/config/anti_hammer.h"
#include "engine/config/ip_access.h"
#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"

namespace ZORAD {
namespace {

// Only the two server-wide caps are needed: Admission::CheckConnectLimits compares them with the
// statistics.
Admission::ServerLimits LimitsOf(const CServerSettings& settings) {
  return Admission::ServerLimits{settings.maxConnections, settings.maxConnsPerIp};
}

}  // namespace

CServerAdmission::CServerAdmission(const CServerConf& configuration) : configuration_(configuration) {}

bool CServerAdmission::IsAddressAllowed(uint32_t address) const {
  try {
    CReadLock hold(configuration_.Lock());
    // The local shared_ptr keeps these settings alive until the check returns, even if new ones
    // are applied meanwhile.
    const std::shared_ptr<const CServerSettings> settings = configuration_.Settings();
    return Admission::IsAddressAllowed(*settings->ipAccess, *settings->antiHammer, address);
  } catch (...) {
    // An exception refuses the address rather than admitting it unchecked.
    return false;
  }
}

std::optional<CAntiHammer::BlockStarted> CServerAdmission::RecordConnectAttempt(uint32_t address) const {
  // Counts against whichever tracker the settings hold now, so after a replacement the counting
  // starts over. No exception is caught here.
  return configuration_.Settings()->antiHammer->OnConnect(address);
}

std::optional<CAntiHammer::BlockStarted> CServerAdmission::RecordRefusedLogin(uint32_t address) const {
  return configuration_.Settings()->antiHammer->OnLoginRefused(address);
}

bool CServerAdmission::RefuseLoginIfBlocked(uint32_t address) const {
  try {
    return configuration_.Settings()->antiHammer->RefuseLoginIfBlocked(address);
  } catch (...) {
    // When the brake cannot be consulted, the login is treated as blocked, so no password is
    // checked.
    return true;
  }
}

std::vector<CAntiHammer::BlockEnded> CServerAdmission::TakeEndedBlocks(bool all) const {
  // Fetched once, so that the swap and the final poll use the same tracker even if settings change
  // in between.
  const std::shared_ptr<CAntiHammer> current = configuration_.Settings()->antiHammer;
  std::shared_ptr<CAntiHammer> replaced;
  {
    std::lock_guard<std::mutex> hold(brakeMutex_);
    // Only one caller can take out a given old tracker, so its blocks are reported once. On the
    // first call polledBrake_ is empty, so |replaced| stays empty.
    if (polledBrake_ != current) replaced = std::exchange(polledBrake_, current);
  }
  std::vector<CAntiHammer::BlockEnded> ended;
  // All blocks of a replaced tracker are over, because new settings start without blocks. They are
  // taken whatever |all| says.
  if (replaced) ended = replaced->TakeEndedBlocks(true);
  for (CAntiHammer::BlockEnded& block : current->TakeEndedBlocks(all)) ended.push_back(block);
  return ended;
}

bool CServerAdmission::CheckConnectLimits(uint32_t address, std::string& reply) const {
  try {
    // A missing reply table goes through the same catch as any other failure: a refusal with an
    // empty reply.
    if (g_pReplyTable == nullptr) throw CException();
    CReadLock hold(configuration_.Lock());
    // Example with maxconnections 3 and maxconns_perip 2: two connections already counted from one
    // address refuse the next one from it, with the per-address text.
    return Admission::CheckConnectLimits(LimitsOf(*configuration_.Settings()), configuration_.Stat(), *g_pReplyTable,
                                         address, reply);
  } catch (...) {
    // A check that cannot be made must not let a flood through.
    reply.clear();
    return false;
  }
}

LoginRefusal CServerAdmission::AccountClosedToClient(uint32_t address, const CUserConf& user) const {
  // Expiry is tested before the address rules, so an expired account gives kExpired from any
  // address.
  if (user.IsExpired(SystemWallClock().LocalNow())) return LoginRefusal::kExpired;
  if (!user.IsIpAllowed(address)) return LoginRefusal::kAddressRefused;
  return LoginRefusal::kNone;
}

bool CServerAdmission::CheckLoginLimits(uint32_t address, const CUserConf& user, std::string& reply) const {
  if (g_pReplyTable == nullptr) throw CException();
  // One reading of the clock serves the whole check.
  const DateTime now = SystemWallClock().LocalNow();
  Admission::AccountLimits account;
  account.name = user.GetName();
  account.expired = user.IsExpired(now);
  // Expiry is reported first; the address rules need no walk then.
  account.addressAllowed = account.expired || user.IsIpAllowed(address);
  account.maxConnections = user.GetMaxConnections();
  account.maxConnsPerIp = user.GetMaxConnsPerIp();
  // No lock is taken and nothing is caught. The caller's registry hold keeps |user| valid
  // throughout.
  return Admission::CheckLoginLimits(account, configuration_.Stat(), *g_pReplyTable, address, reply);
}

}  // namespace ZORAD
