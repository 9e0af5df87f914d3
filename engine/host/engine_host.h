#pragma once

// CEngineHost runs the engine for the life of the process: it makes the I/O
// and blocking pools, initialises the engine (engine_init.h), starts the FTP
// server when the configuration asks for it, waits until the engine is to
// stop and then stops it in order:
//   the FTP server (its connections closed), the statistics document saved,
//   the blocking pool drained, the I/O threads ended, the engine's objects
//   deleted (ShutdownEngine), the pools deleted.
//
// Modes:
//   kService     started by systemd for a registration with the service mark:
//                READY=1 once running, STOPPING=1 when the stop begins, and
//                the system log lines "Service started" / "Service stopped";
//   kLocalServer started for the administration program: ends once its last
//                automation client has closed its link itself and been gone
//                for the idle delay, after a short pause; a client dropped
//                for falling behind has not left, and while FTP sessions are
//                open the server keeps serving them;
//   kForeground  started by hand: runs until asked to stop.
// In every mode the stop signals (SIGTERM, SIGINT and SIGHUP, stop_signals.h;
// when the host handles signals) and RequestStop end the wait.
//
// The automation socket (automation_endpoint.h) opens once the engine has
// started its server (when it auto-starts) and closes first when the engine
// stops, so that no automation call runs while the engine goes down; each
// automation client counts for the local server's idle end. A local server
// whose socket cannot open does not run (it exists for its clients); the
// other modes run on without it, the error log saying why.
//
// One host at a time.

#include <asio.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/automation/automation_endpoint.h"
#include "engine/base/blocking_pool.h"
#include "engine/base/clock.h"
#include "engine/host/local_server_monitor.h"

namespace ZORAD {

enum class EngineMode { kForeground, kLocalServer, kService };

struct EngineHostConfig {
  EngineMode mode = EngineMode::kForeground;
  unsigned ioThreads = 0;  // 0: one per core
  CBlockingPool::Sizes blockingSizes = CBlockingPool::DefaultSizes();
  Tick idleDelay = CLocalServerMonitor::kDefaultIdleDelay;
  // A local server's pause between the end of its wait and its stop.
  Tick shutdownPause = 1000;
  bool handleSignals = true;  // the stop signals request the stop
};

class CEngineHost {
 public:
  explicit CEngineHost(const EngineHostConfig& config, const Clock& clock = SystemClock());
  // Stops when Start succeeded and Stop has not run.
  ~CEngineHost();
  CEngineHost(const CEngineHost&) = delete;
  CEngineHost& operator=(const CEngineHost&) = delete;

  // Pools, InitEngine, auto-start, readiness. False when the engine must not
  // run (everything made is gone again). A start that runs out of memory or
  // threads (a small address space) is such a start: ftpd.log then says
  // "zoradsvc initialize failed: " and the system's reason.
  bool Start();
  // Blocks until a stop is requested (or a local server has been idle long
  // enough).
  void WaitForStop();
  // Ends WaitForStop. Thread-safe.
  void RequestStop();
  // The orderly stop (see above). Idempotent.
  void Stop();

  // The automation layer's reports.
  void ClientConnected();
  void ClientDisconnected(platform::ipc::ClientEnd end);

  EngineMode Mode() const { return config_.mode; }
  // The automation socket's path while it listens, else empty.
  std::string AutomationSocket() const;

 private:
  bool StartSteps();
  // Undoes whatever of the start was made, after telling |reason|.
  void AbandonStart(const std::string& reason);
  void StartServerIfAutoStart();
  bool StartAutomation(asio::io_context& io);
  void StopAutomation();
  void StopServer();
  bool IdleLongEnough() const;
  bool SessionsOpen() const;

  const EngineHostConfig config_;
  const Clock& clock_;
  CLocalServerMonitor monitor_;
  std::unique_ptr<asio::signal_set> signals_;
  std::unique_ptr<CAutomationEndpoint> automation_;
  bool started_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
};

}  // namespace ZORAD
