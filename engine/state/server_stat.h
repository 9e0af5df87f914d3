#pragma once

// CServerStat: the statistics of the FTP server. Totals over the server's
// life (kept in zoradstat.xml), counters since the last start, the start,
// stop and last-connection times, two byte counters that the administration
// program drains, and the live tables the connection limits consult: open
// connections, connections per client address, logins per account name.
//
// Thread safety: connection threads, the statistics timer and automation
// calls reach the object at once; every operation is safe from any thread.
// The object's mutex is a leaf lock. Load runs during start-up only.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/base/wall_clock.h"

namespace ZORAD {

// One element of the automation array of the server statistics: a 32-bit
// number, or (positions 10 and 12) a local time the interface sends as an
// automation date.
using ServerStatValue = std::variant<uint32_t, DateTime>;

class CServerStat final : public CConfUnit {
 public:
  // Counters and address 0, times 2000-01-01 00:00:00, tables empty.
  explicit CServerStat(const WallClock& clock = SystemWallClock());
  CServerStat(const CServerStat&) = delete;
  CServerStat& operator=(const CServerStat&) = delete;

  // Reads <server_stat>: the 12 children of its first child <totalstat>, by
  // position, as the six lifetime counter pairs. The next sibling
  // (<laststat>) must exist but is not read: since-start counters and times
  // begin afresh at every engine start. Throws CException when a level or
  // one of the 12 children is missing.
  void Load(const XmlNode& serverStat) override;
  // The <server_stat> element: <totalstat> and <laststat>. While the server
  // runs, the running time it holds includes the run so far: a save of a
  // running server (the periodic one) must not lose it when the engine
  // ends without its stop.
  std::string Save() const override;

  // Server start: the start time, and the run counts from it.
  void MarkStart();
  // Server stop: stop time, the run added to the running time, since-start
  // counters zeroed and the live tables emptied (the connections of the
  // ended run are gone, so their counts must not outlive it).
  void MarkStop();

  // A connection accepted from |address| (network byte order).
  void OnConnect(uint32_t connectionId, uint32_t address);
  // A connection closed; |user| is the account logged in on it, empty when
  // it never logged in. Ignored for an identifier that is not open.
  void OnDisconnect(uint32_t connectionId, uint32_t address, const std::string& user);
  // A login of |user| (names compare exactly).
  void OnLogin(const std::string& user);

  uint32_t GetOpenConnections() const;
  // True when |address| has |limit| or more open connections.
  bool IsIpConnLimitReached(uint32_t address, uint32_t limit) const;
  // True when |user| has |limit| or more open logins.
  bool IsUserConnLimitReached(const std::string& user, uint32_t limit) const;

  void AddDownloadBytes(uint64_t count);
  void AddUploadBytes(uint64_t count);
  void AddDownloadFile();
  void AddUploadFile();

  // The bytes moved since the previous call; both are then zeroed.
  void GetTempStatAndReset(uint64_t& downloadBytes, uint64_t& uploadBytes);

  // The 25 values of the automation interface: since-start connections,
  // files down, files up, bytes down, bytes up (pairs, high first), start
  // time, last client address, last connection time, the same five
  // lifetime counters, then the running time in seconds (pair).
  std::vector<ServerStatValue> GetServerStat() const;

  // The server statistics macros ($(CURCONNS), $(P_RUNTIME), ...).
  std::string ExpandMacros(std::string_view text) const;

  // Where the engine's connection identifiers go on after a restart: the
  // low word of the lifetime connections, plus 1.
  uint32_t GetConnectionIdSeed() const;

 private:
  struct Counters {
    uint64_t connections = 0;
    uint64_t downloadfiles = 0;
    uint64_t uploadfiles = 0;
    uint64_t downloadbytes = 0;
    uint64_t uploadbytes = 0;
  };
  struct Figures {
    uint64_t runtime = 0;  // seconds of the finished runs
    Counters total;
    Counters sinceStart;
    DateTime starttime = kStatisticsEpoch;
    DateTime shutdowntime = kStatisticsEpoch;
    DateTime lastconnecttime = kStatisticsEpoch;
    uint32_t lastconnectip = 0;
    uint32_t openConnections = 0;
    bool running = false;  // between MarkStart and MarkStop
  };

  Figures Snapshot() const;

  const WallClock& clock_;
  mutable std::mutex mutex_;
  Figures figures_;
  uint64_t drainedDownloadBytes_ = 0;
  uint64_t drainedUploadBytes_ = 0;
  std::unordered_map<std::string, uint32_t> loginsPerUser_;
  std::unordered_map<uint32_t, uint32_t> connectionsPerAddress_;
  std::unordered_set<uint32_t> openConnections_;
};

}  // namespace ZORAD
