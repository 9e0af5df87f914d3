#pragma once

// CServer is the engine's one listening FTP server ("default"). Started, it
// listens on the configured address and port, screens and admits control
// connections (listener.h), keeps the live ones in its registry, saves the
// statistics every ten minutes, has the log hub tell the anti-hammer blocks
// that are over every second, and answers the automation interface's
// questions about connections. Made and owned by the server manager with the
// configuration, the login, the admission and the log hub, none owned.
//
// Stop closes every connection and waits up to about 5 s for them to finish
// closing (on an I/O thread it does not wait), then lets go of the rest,
// tells the log hub and saves the statistics. Connections are freed by
// shared ownership once their last handler returns, whether or not the
// server still exists.
//
// Thread-safe. Start and Stop are serialised; the registry operations may
// run at any time from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/object.h"
#include "engine/base/timer_queue.h"
#include "engine/protocol/pi.h"
#include "engine/protocol/server_environment.h"
#include "engine/state/server_stat.h"

namespace ZORAD {

class CListener;
class CServerAdmission;
class CServerConf;
class CServerLog;
class CServerLogin;
class CServerSettings;

class CServer : public CObject {
 public:
  static constexpr uint32_t kStatsPeriodMs = 600000;
  static constexpr uint32_t kStopWaitMs = 5000;
  static constexpr uint32_t kStopPollMs = 100;
  // How often the anti-hammer blocks that are over, and the skips of the
  // activity log that have waited long enough, are told.
  static constexpr uint32_t kBrakeReportMs = 1000;

  // Runs on the engine's I/O pool, timer queue and blocking pool, taken when
  // the server starts.
  CServer(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission, CServerLog* logHub);
  // Runs on the executors of |runtime| (io, timers, blocking, clock).
  CServer(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission, CServerLog* logHub,
          const CServerEnvironment& runtime);
  // Stops a started server.
  ~CServer() override;
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // 0 when listening, -1 when the address cannot be bound or, for an
  // implicit- or explicit-SSL server, the SSL context cannot be built from
  // "cert.pem" (server_ssl_context.h); the log hub is told either way. A failure the log
  // hub raises when told of the start passes to the caller (the server is
  // then listening, without its statistics timer).
  int Start();
  // |stopType| is not used. Anti-hammer blocks in force outlast the stop.
  void Stop(int stopType = 0);
  // The engine ends: stops the server when it runs, and the anti-hammer
  // blocks in force end with the engine, each told with its count (in the
  // activity log, before its last line, when the server ran).
  void StopAsEngineEnds();
  bool IsStarted() const { return started_.load(); }
  // The settings the server took when it started (the address, port and
  // type it listens on, the activity log it opened); null while stopped.
  std::shared_ptr<const CServerSettings> RunningSettings() const;
  // The port listened on while started.
  uint16_t GetListenPortForTesting() const;

  // --- Connections ---------------------------------------------------------
  uint32_t GetConnCount() const;
  // In identifier order.
  std::vector<uint32_t> GetConnIds() const;
  // True when |id| names no live connection.
  bool IsConnOver(uint32_t id) const;
  bool GetConnInfo(uint32_t id, CConnInfo& info) const;
  bool GetConnActivity(uint32_t id, uint32_t& code) const;
  bool GetConnActivityEx(uint32_t id, uint32_t& code, std::string& file) const;
  bool GetConnStat(uint32_t id, std::vector<uint32_t>& values) const;
  bool StopTransfer(uint32_t id);
  bool GetConnTempStatAndReset(uint32_t id, uint64_t& bytesDown, uint64_t& bytesUp);
  // Closes |id|; with |banSeconds| not 0 its address is refused for that
  // long. False when |id| names no live connection.
  bool KillConn(uint32_t id, uint32_t banSeconds);
  void CloseAllConnections();

  // The configuration's statistics, forwarded.
  std::vector<ServerStatValue> GetServerStat() const;
  bool GetUserStat(const std::string& name, std::vector<uint32_t>& values) const;

  // Writes "zoradstat.xml" in the program folder; failures are ignored.
  static void SaveStatistics();

 private:
  bool ResolveRuntime();
  // Stop, telling every anti-hammer block as over when |engineEnds|.
  void StopServing(bool engineEnds);
  void SeedIdentifiers();
  bool OnIoThread() const;
  void WaitForConnectionsToClose();
  void OnStatsTimer();

  CServerConf* const configuration_;
  CServerLog* const logHub_;
  CServerEnvironment env_;
  mutable std::mutex controlMutex_;  // serialises Start and Stop
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::shared_ptr<CListener> listener_;
  mutable std::mutex runningMutex_;  // guards runningSettings_ alone: never held long
  std::shared_ptr<const CServerSettings> runningSettings_;
  TimerHandle statsTimer_ = kNoTimer;
  TimerHandle brakeTimer_ = kNoTimer;
};

}  // namespace ZORAD
