/*
 * Implements the admission checks as plain functions over limits, counts and a reply table. Each
 * check either answers true, or fills reply through Refuse and answers false, so the first failing
 * condition decides the text.
 */
#include "engine/admission/admission.h"

#include <limits>
#include <string_view>

#include "engine/base/macro_text.h"
#include "engine/config/anti_hammer.h"
#include "engine/config/ip_access.h"
#include "engine/config/reply_table.h"
#include "engine/config/reply_texts.h"
#include "engine/state/server_stat.h"

namespace ZORAD::Admission {
namespace {

bool Refuse(const CReplyTable& replies, unsigned text, std::string_view placeholder, std::string_view value,
            std::string& reply) {
  // Returns false so that a check can refuse in a single return.
  reply = FillMacros(replies.Text(text), {{placeholder, value}});
  return false;
}

}  // namespace

bool IsAddressAllowed(const CIpAccess& rules, CAntiHammer& antiHammer, uint32_t address) {
  // The anti-hammer tracker is asked only when the IP rules allow the address.
  return rules.IsAllowed(address) && !antiHammer.RefuseIfBlocked(address);
}

bool CheckConnectLimits(const ServerLimits& limits, const CServerStat& stat, const CReplyTable& replies,
                        uint32_t address, std::string& reply) {
  // The new connection is not counted yet, so reaching the limit already refuses: with a limit of
  // 1, one open connection means full.
  if (limits.maxConnections != 0 && stat.GetOpenConnections() >= limits.maxConnections) {
    return Refuse(replies, kTextServerFull, "$(MAXCONNS)", std::to_string(limits.maxConnections), reply);
  }
  if (limits.maxConnsPerIp != 0 && stat.IsIpConnLimitReached(address, limits.maxConnsPerIp)) {
    return Refuse(replies, kTextAddressFull, "$(MAXCONNSPERIP)", std::to_string(limits.maxConnsPerIp), reply);
  }
  return true;
}

bool CheckLoginLimits(const AccountLimits& account, const CServerStat& stat, const CReplyTable& replies,
                      uint32_t address, std::string& reply) {
  // The first failing condition, in order, sets the refusal. In the last one, the +1 counts this
  // connection: with a limit of 1 and one other connection open, the count of two reaches 2 and
  // refuses. The largest uint32_t is skipped because adding 1 would wrap it to 0.
  unsigned refusal = 0;
  if (account.expired) {
    refusal = kTextAccountExpired;
  } else if (!account.addressAllowed) {
    refusal = kTextAccountAddress;
  } else if (account.maxConnections != 0 && stat.IsUserConnLimitReached(account.name, account.maxConnections)) {
    refusal = kTextAccountFull;
  } else if (account.maxConnsPerIp != 0 && account.maxConnsPerIp != std::numeric_limits<uint32_t>::max() &&
             stat.IsIpConnLimitReached(address, account.maxConnsPerIp + 1)) {
    // This connection is among the address's already: the limit counts
    // the others.
    refusal = kTextAccountAddressFull;
  }
  if (refusal == 0) return true;
  return Refuse(replies, refusal, "$(USER)", account.name, reply);
}

}  // namespace ZORAD::Admission
