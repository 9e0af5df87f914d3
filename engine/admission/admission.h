#pragma once

// Whether a client may come in and stay: the three admission checks of the
// server and their refusal texts (CServerAdmission applies them to the
// server's configuration).
//
//  - IsAddressAllowed, before a connection is accepted: the server's IP
//    rules allow the address and the anti-hammer tracker does not block it
//    (a refusal of the tracker's is counted in its block).
//  - CheckConnectLimits, right after accepting (the new connection not yet
//    counted): the server's maxconnections, then its maxconns_perip.
//  - CheckLoginLimits, after a successful authentication (the connection
//    counted among its address's, its login not yet among the account's),
//    in this order: account expiry, the account's IP rules, the account's
//    maxconnections (logins of that account name), the account's
//    maxconns_perip (open connections of the address, this one included).
//
// A limit of 0 never refuses. A refusal answers false with its reply text
// (kTextServerFull to kTextAccountAddressFull, reply_texts.h) taken from the
// reply table, the one placeholder of that text filled in ("$(MAXCONNS)" or
// "$(MAXCONNSPERIP)" by the limit as "%u", "$(USER)" by the account name,
// every occurrence) and nothing else expanded. The callers send it as a
// reply of ReplyCode::kServiceUnavailable (reply_codes.h), then close.
//
// The checks read counts that other threads change at any moment (the
// statistics keep their own lock): two connections arriving together may
// both pass a limit only one of them should pass.
//
// Stateless; safe from any thread.

#include <cstdint>
#include <string>

#include "engine/base/xml_util.h"

namespace ZORAD {

class CAntiHammer;
class CIpAccess;
class CReplyTable;
class CServerStat;

namespace Admission {

// The server settings the checks read.
struct ServerLimits {
  uint32_t maxConnections = 0;
  uint32_t maxConnsPerIp = 0;
};

// What the login check asks of the account, taken from the account at one
// moment (CUserConf: IsExpired at the check's local time, IsIpAllowed of
// the client address, GetMaxConnections, GetMaxConnsPerIp, GetName).
struct AccountLimits {
  std::string name;
  bool expired = false;
  bool addressAllowed = true;
  uint32_t maxConnections = 0;
  uint32_t maxConnsPerIp = 0;
};

// |address|: IPv4, network byte order.
bool IsAddressAllowed(const CIpAccess& rules, CAntiHammer& antiHammer, uint32_t address);

bool CheckConnectLimits(const ServerLimits& limits, const CServerStat& stat, const CReplyTable& replies,
                        uint32_t address, std::string& reply);

bool CheckLoginLimits(const AccountLimits& account, const CServerStat& stat, const CReplyTable& replies,
                      uint32_t address, std::string& reply);

}  // namespace Admission
}  // namespace ZORAD
