#pragma once

// What a control connection's session hands to the server log hub with every
// happening: who the connection is (CSessionInfo) and, when it ends, what it
// moved (CSessionCounters).

#include <cstdint>
#include <string>

namespace ZORAD {

class CUserConf;
class CUserStat;

// The identity of one connection. The session fills it: the identifier and
// the address when the connection is made, the user fields at login.
struct CSessionInfo {
  static constexpr const char* kNoUserName = "unknown";

  uint32_t connectionId = 0;
  uint32_t clientAddress = 0;  // IPv4, network byte order
  std::string userName = kNoUserName;  // the account's name once logged in
  CUserConf* user = nullptr;           // not owned; null until login
  CUserStat* userStat = nullptr;       // not owned; null until login

  bool IsLoggedIn() const { return user != nullptr; }
};

// A session's own counters, in the order of the automation statistics of a
// connection.
struct CSessionCounters {
  uint32_t filesDown = 0;
  uint32_t filesUp = 0;
  uint64_t bytesDown = 0;
  uint64_t bytesUp = 0;
  uint64_t credit = 0;
};

}  // namespace ZORAD
