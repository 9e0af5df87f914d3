#include "engine/server/server.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "engine/base/blocking_pool.h"
#include "engine/base/engine_util.h"
#include "engine/base/io_pool.h"
#include "engine/config/conf_manager.h"
#include "engine/config/server_conf.h"
#include "engine/config/xml_file.h"
#include "engine/protocol/connection_registry.h"
#include "engine/server/ban_list.h"
#include "engine/server/connection_ids.h"
#include "engine/server/engine_init.h"
#include "engine/server/listener.h"
#include "engine/server/pasv_resolver_thread.h"
#include "engine/session/server_log.h"
#include "engine/tls/server_ssl_context.h"

namespace ZORAD {

CServer::CServer(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission, CServerLog* logHub)
    : CServer(configuration, login, admission, logHub, {}) {}

CServer::CServer(CServerConf* configuration, CServerLogin* login, CServerAdmission* admission, CServerLog* logHub,
                 const CServerEnvironment& runtime)
    : configuration_(configuration), logHub_(logHub), env_(runtime) {
  env_.configuration = configuration;
  env_.login = login;
  env_.admission = admission;
  env_.logHub = logHub;
  env_.registry = std::make_shared<CConnRegistry>();
  env_.bans = std::make_shared<CBanList>(*env_.clock);
}

CServer::~CServer() {
  if (started_) Stop();
}

bool CServer::ResolveRuntime() {
  if (env_.io == nullptr && GetIoPool() != nullptr) {
    env_.io = &GetIoPool()->Context();
    env_.ioPool = GetIoPool();
  }
  if (env_.timers == nullptr) env_.timers = GetTimerQueue();
  if (env_.blocking == nullptr) env_.blocking = GetBlockingPool();
  return env_.io != nullptr && env_.timers != nullptr && env_.blocking != nullptr;
}

void CServer::SeedIdentifiers() {
  if (!AreConnectionIdsSeeded()) SeedConnectionIds(configuration_->Stat().GetConnectionIdSeed());
}

bool CServer::OnIoThread() const {
  if (env_.ioPool != nullptr) return env_.ioPool->RunningInThisThread();
  return env_.io != nullptr && env_.io->get_executor().running_in_this_thread();
}

int CServer::Start() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (started_) return 0;
  const auto settings = configuration_->Settings();
  // An SSL server that cannot serve its certificate does not start; the
  // error log and the administrator are told which file and why.
  env_.serverType = settings->type;
  env_.sslContext.reset();
  std::string sslFailure;
  const bool sslReady = settings->type == ServerType::kRegular ||
                        (env_.sslContext = BuildServerSslContext(*settings, &sslFailure)) != nullptr;
  if (!sslReady) {
    logHub_->OnSystemMessage(CServerLog::kSysMessageError,
                             "Server " + configuration_->GetName() + " not started: " + sslFailure);
  }
  asio::error_code error;
  std::shared_ptr<CListener> listener;
  if (sslReady && ResolveRuntime()) {
    const asio::ip::tcp::endpoint at(asio::ip::address_v4(ntohl(settings->ip)), static_cast<uint16_t>(settings->port));
    listener = CListener::Open(env_, at, error);
  }
  if (!listener) {
    // As for the certificate: the error log and the administrator are told
    // why (the port taken by another program, a port below 1024 without
    // the right to it).
    if (error) {
      logHub_->OnSystemMessage(CServerLog::kSysMessageError,
                               "Server " + configuration_->GetName() + " not started: cannot listen on " +
                                   configuration_->GetBoundIPText() + ":" + std::to_string(settings->port) + ": " +
                                   error.message());
    }
    env_.sslContext.reset();
    logHub_->OnStart(false);
    return -1;
  }
  SeedIdentifiers();
  listener_ = listener;
  stopping_ = false;
  started_ = true;
  {
    std::lock_guard<std::mutex> running(runningMutex_);
    runningSettings_ = settings;
  }
  EnablePasvResolver();
  // Said before the first connection is taken, so that the log and the
  // windows hear of the start before any of its sessions.
  logHub_->OnStart(true);
  listener->Start();
  statsTimer_ = env_.timers->AddPeriodic(kStatsPeriodMs, kStatsPeriodMs, [this] { OnStatsTimer(); });
  brakeTimer_ = env_.timers->AddPeriodic(kBrakeReportMs, kBrakeReportMs, [this] {
    logHub_->ReportEndedBlocks();
    logHub_->TellDueSkips();
  });
  return 0;
}

std::shared_ptr<const CServerSettings> CServer::RunningSettings() const {
  std::lock_guard<std::mutex> running(runningMutex_);
  return runningSettings_;
}

void CServer::Stop(int /*stopType*/) { StopServing(false); }

void CServer::StopAsEngineEnds() {
  StopServing(true);
  // A server stopped before: the activity log is closed, ftpd.log is told.
  logHub_->ReportBlocksAtEngineEnd();
}

void CServer::StopServing(bool engineEnds) {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (!started_) return;
  stopping_ = true;
  const bool onIoThread = OnIoThread();
  for (TimerHandle* timer : {&statsTimer_, &brakeTimer_}) {
    if (*timer == kNoTimer) continue;
    env_.timers->Remove(*timer, onIoThread ? CTimerQueue::Wait::kNoWait : CTimerQueue::Wait::kForCallback);
    *timer = kNoTimer;
  }
  listener_->Close();
  listener_.reset();
  CloseAllConnections();
  if (!onIoThread) WaitForConnectionsToClose();
  // Whatever has not finished closing goes on closing on its own; the
  // server lets go of it.
  env_.registry->TakeAll();
  DisablePasvResolver();
  // Connections still closing keep the context through their own copies.
  env_.sslContext.reset();
  started_ = false;
  {
    std::lock_guard<std::mutex> running(runningMutex_);
    runningSettings_.reset();
  }
  // Blocks still in force outlast a stop of the server, not the engine's
  // end; those over are told now.
  if (engineEnds) {
    logHub_->ReportBlocksAtEngineEnd();
  } else {
    logHub_->ReportEndedBlocks();
  }
  logHub_->OnStop();
  env_.bans->Clear();
  if (onIoThread) {
    env_.blocking->Post(BlockingLane::kLong, [] { SaveStatistics(); });
  } else {
    SaveStatistics();
  }
}

void CServer::WaitForConnectionsToClose() {
  for (uint32_t waited = 0; env_.registry->Count() != 0 && waited < kStopWaitMs; waited += kStopPollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
  }
}

uint16_t CServer::GetListenPortForTesting() const {
  std::lock_guard<std::mutex> control(controlMutex_);
  return listener_ ? listener_->Port() : 0;
}

std::vector<ServerStatValue> CServer::GetServerStat() const { return configuration_->GetServerStat(); }

bool CServer::GetUserStat(const std::string& name, std::vector<uint32_t>& values) const {
  return configuration_->Registry().GetUserStat(name, values);
}

void CServer::OnStatsTimer() {
  if (stopping_) return;
  // Composing and writing the document blocks: not on a timer thread.
  env_.blocking->Post(BlockingLane::kLong, [] { SaveStatistics(); });
}

void CServer::SaveStatistics() {
  // One place composes the document under the registry's read hold; a
  // failure is tried again at the next period and at the stop.
  SaveStatisticsDocument();
}

// --- Connections ------------------------------------------------------------

uint32_t CServer::GetConnCount() const { return static_cast<uint32_t>(env_.registry->Count()); }

std::vector<uint32_t> CServer::GetConnIds() const { return env_.registry->Ids(); }

bool CServer::IsConnOver(uint32_t id) const { return env_.registry->Find(id) == nullptr; }

bool CServer::GetConnInfo(uint32_t id, CConnInfo& info) const {
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  info = connection->GetConnInfo();
  return true;
}

bool CServer::GetConnActivity(uint32_t id, uint32_t& code) const {
  code = 0;
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  code = connection->GetActivity();
  return true;
}

bool CServer::GetConnActivityEx(uint32_t id, uint32_t& code, std::string& file) const {
  code = 0;
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  code = connection->GetActivityEx(file);
  return true;
}

bool CServer::GetConnStat(uint32_t id, std::vector<uint32_t>& values) const {
  auto connection = env_.registry->Find(id);
  return connection && connection->GetConnStat(values);
}

bool CServer::StopTransfer(uint32_t id) {
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  connection->AbortTransfer();
  return true;
}

bool CServer::GetConnTempStatAndReset(uint32_t id, uint64_t& bytesDown, uint64_t& bytesUp) {
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  connection->TakeTempStat(bytesDown, bytesUp);
  return true;
}

bool CServer::KillConn(uint32_t id, uint32_t banSeconds) {
  auto connection = env_.registry->Find(id);
  if (!connection) return false;
  connection->Disconnect();
  if (banSeconds != 0) env_.bans->Ban(connection->GetPeerAddress(), banSeconds);
  return true;
}

void CServer::CloseAllConnections() {
  for (const auto& connection : env_.registry->All()) connection->Disconnect();
}

}  // namespace ZORAD
