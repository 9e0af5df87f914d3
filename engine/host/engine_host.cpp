/*
 * Brings the engine up and down around a wait for a stop. StartSteps creates the pools, optional
 * stop-signal handling, the engine, the connection id record, an auto-started FTP server and the
 * automation endpoint, and a failure or exception unwinds what was made. WaitForStop sleeps on a
 * condition variable that RequestStop and the automation client callbacks signal under mutex_; a
 * local server also ends once the idle monitor allows it. Stop tears down in reverse order, ending
 * the pools before the engine shuts down.
 */
#include "engine/host/engine_host.h"

#include <chrono>
#include <csignal>
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "engine/base/io_pool.h"
#include "engine/base/log_writer.h"
#include "engine/config/shortage.h"
#include "engine/config/conf_manager.h"
#include "engine/base/engine_util.h"
#include "engine/server/connection_ids.h"
#include "engine/server/engine_init.h"
#include "engine/server/server.h"
#include "engine/server/server_manager.h"
#include "platform/ipc/automation_server.h"
#include "platform/process/stop_signals.h"
#include "platform/service/service_notify.h"
#include "platform/service/system_log.h"

namespace ZORAD {
namespace {

void WriteServiceLog(const char* text) {
  platform::service::WriteSystemLog(platform::service::SystemLogLevel::kInfo, text);
}

// Joins the blocking pool before stopping the I/O pool; either may be absent when a start failed
// early.
void EndPools() {
  if (CBlockingPool* pool = GetBlockingPool()) pool->Join();
  if (CIoPool* pool = GetIoPool()) pool->Stop();
}

void DeletePools() {
  DeleteBlockingPool();
  DeleteIoPool();
}

}  // namespace

CEngineHost::CEngineHost(const EngineHostConfig& config, const Clock& clock)
    : config_(config), clock_(clock), monitor_(clock, config.idleDelay) {}

// Destruction stops a started host; Stop does nothing otherwise.
CEngineHost::~CEngineHost() { Stop(); }

bool CEngineHost::Start() {
  // A second Start after success does nothing.
  if (started_) return true;
  try {
    return StartSteps();
  } catch (const std::bad_alloc&) {
    // A memory shortage is reported with its errno text rather than the exception's message.
    AbandonStart(SystemErrorText(ENOMEM));
  } catch (const std::system_error& error) {
    AbandonStart(error.code().message());
  } catch (const std::exception& error) {
    AbandonStart(error.what());
  }
  return false;
}

void CEngineHost::AbandonStart(const std::string& reason) {
  try {
    // Told first, while the error log still exists; made now when the
    // start failed before it was.
    if (GetErrorLog() == nullptr) OpenEngineErrorLog();
    ErrorLogLine("zoradsvc initialize failed: " + reason);
  } catch (...) {
  }
  automation_.reset();
  StopServer();
  EndConnectionIdRecord();
  EndPools();
  signals_.reset();
  ShutdownEngine();
  DeletePools();
  if (config_.mode == EngineMode::kService) WriteServiceLog("Service stopped");
}

bool CEngineHost::StartSteps() {
  CreateIoPool(config_.ioThreads);
  CreateBlockingPool(config_.blockingSizes);
  asio::io_context& io = GetIoPool()->Context();
  if (config_.handleSignals) {
    signals_ = std::make_unique<asio::signal_set>(io);
    for (const int signal : platform::process::StopSignals()) signals_->add(signal);
    // Any of the stop signals requests a stop; a wait cancelled by Stop arrives with an error and
    // is ignored.
    signals_->async_wait([this](const asio::error_code& error, int) {
      if (!error) RequestStop();
    });
  }
  // Only the pools and signal set exist at this point, so only they are undone.
  if (!InitEngine(io)) {
    EndPools();
    signals_.reset();
    DeletePools();
    if (config_.mode == EngineMode::kService) WriteServiceLog("Service stopped");
    return false;
  }
  // Before any connection is numbered (connection_ids.h).
  KeepConnectionIdRecord(EngineUtil::GetModulePath(kConnectionIdRecordName));
  StartServerIfAutoStart();
  // Only in local-server mode does a failed endpoint end the start, and the server started above
  // is then stopped as well.
  if (!StartAutomation(io)) {
    StopServer();
    EndConnectionIdRecord();
    EndPools();
    signals_.reset();
    ShutdownEngine();
    DeletePools();
    return false;
  }
  started_ = true;
  if (config_.mode == EngineMode::kService) {
    platform::service::NotifyReady();
    WriteServiceLog("Service started");
  }
  return true;
}

void CEngineHost::StartServerIfAutoStart() {
  if (!g_pConfManager->GetServerConf()->GetAutoStart()) return;
  // A failed start is the server's to report; the engine runs on with the
  // server stopped, to be started later through automation.
  try {
    g_pServerManager->GetServer()->Start();
  } catch (...) {
  }
}

bool CEngineHost::StartAutomation(asio::io_context& io) {
  automation_ = std::make_unique<CAutomationEndpoint>(
      io, CAutomationEndpoint::SocketPath(config_.mode == EngineMode::kService), [this] { ClientConnected(); },
      [this](platform::ipc::ClientEnd end) { ClientDisconnected(end); });
  // A local server cannot run without its endpoint; other modes run on with none.
  if (automation_->Start()) return true;
  automation_.reset();
  return config_.mode != EngineMode::kLocalServer;
}

std::string CEngineHost::AutomationSocket() const { return automation_ ? automation_->Path() : std::string(); }

void CEngineHost::StopAutomation() {
  if (!automation_) return;
  automation_->Stop();
  automation_.reset();
}

void CEngineHost::WaitForStop() {
  // From here the stop signals are the I/O threads' to take.
  platform::process::BlockStopSignals();
  std::unique_lock<std::mutex> lock(mutex_);
  // Each wake, whether timed, notified or spurious, checks the stop flag and the idle state again
  // under the lock.
  for (;;) {
    if (stopRequested_) return;
    if (IdleLongEnough()) {
      if (!SessionsOpen()) break;
      // The FTP clients still connected are served to their end: the wait
      // starts again and looks once more then.
      monitor_.Postpone();
    }
    // Only a local server has a deadline; the wait length is clamped at zero when it has already
    // passed.
    const auto due = config_.mode == EngineMode::kLocalServer ? monitor_.ShutdownDue() : std::nullopt;
    if (due)
      wake_.wait_for(lock, std::chrono::milliseconds(*due - std::min(*due, clock_.Now())));
    else
      wake_.wait(lock);
  }
  // The local server's pause before it ends: a client that was just leaving
  // finishes first. A stop request cuts it short.
  wake_.wait_for(lock, std::chrono::milliseconds(config_.shutdownPause), [this] { return stopRequested_; });
}

bool CEngineHost::IdleLongEnough() const {
  // Other modes never end on idleness, only on a stop request.
  return config_.mode == EngineMode::kLocalServer && monitor_.ShouldShutDown();
}

bool CEngineHost::SessionsOpen() const {
  const CServer* server = g_pServerManager ? g_pServerManager->GetServer() : nullptr;
  // No server manager or no server counts as no open sessions.
  return server != nullptr && server->GetConnCount() > 0;
}

void CEngineHost::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under mutex_ so WaitForStop cannot miss it between its check and its wait.
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void CEngineHost::ClientConnected() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    monitor_.ClientConnected();
  }
  wake_.notify_all();
}

void CEngineHost::ClientDisconnected(platform::ipc::ClientEnd end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (end == platform::ipc::ClientEnd::kDropped)
      monitor_.ClientDropped();
    else
      monitor_.ClientLeft();
  }
  wake_.notify_all();
}

void CEngineHost::StopServer() {
  if (g_pServerManager == nullptr) return;
  CServer* server = g_pServerManager->GetServer();
  if (server == nullptr) return;
  try {
    // Errors in stopping the server are swallowed so the rest of the teardown still runs.
    server->StopAsEngineEnds();
  } catch (...) {
  }
}

void CEngineHost::Stop() {
  if (!started_) return;
  // Cleared first so a second Stop, including the destructor's, does nothing.
  started_ = false;
  if (config_.mode == EngineMode::kService) platform::service::NotifyStopping();
  StopAutomation();
  StopServer();
  EndConnectionIdRecord();
  SaveStatisticsDocument();
  if (signals_) {
    asio::error_code ignored;
    // The pending wait completes with an error, which its handler ignores.
    signals_->cancel(ignored);
  }
  // Nothing may run while the engine's objects go: blocking jobs finish,
  // then the I/O threads end.
  EndPools();
  signals_.reset();
  ShutdownEngine();
  DeletePools();
  if (config_.mode == EngineMode::kService) WriteServiceLog("Service stopped");
}

}  // namespace ZORAD
