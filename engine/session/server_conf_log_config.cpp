/*
 * Adapts the server configuration, the login and the admission objects to the log hub's
 * IServerLogConfig. Each method forwards to one of the three, and those that touch settings fetch
 * the current settings object anew on each call.
 */
#include "engine/session/server_conf_log_config.h"

#include "engine/config/traffic_control.h"

namespace ZORAD {

std::shared_ptr<const CLogConf> CServerConfLogConfig::LogSettings() const {
  // Shares ownership of the whole settings version the item belongs to.
  std::shared_ptr<const CServerSettings> settings = configuration_.Settings();
  const CLogConf* log = settings->logConf.get();
  // The aliasing constructor makes the result point at logConf while owning the settings object,
  // so a copy taken before ApplySettings still reads the old values.
  return std::shared_ptr<const CLogConf>(std::move(settings), log);
}

uint32_t CServerConfLogConfig::GetBoundIP() const { return configuration_.Settings()->ip; }

uint32_t CServerConfLogConfig::GetPort() const { return configuration_.Settings()->port; }

std::string CServerConfLogConfig::GetBoundIPText() const { return configuration_.GetBoundIPText(); }

std::string CServerConfLogConfig::GetName() const { return configuration_.GetName(); }

CServerStat& CServerConfLogConfig::Stat() const { return configuration_.Stat(); }

std::optional<CAntiHammer::BlockStarted> CServerConfLogConfig::RecordConnectAttempt(uint32_t address) {
  return admission_.RecordConnectAttempt(address);
}

std::optional<CAntiHammer::BlockStarted> CServerConfLogConfig::RecordRefusedLogin(uint32_t address) {
  return admission_.RecordRefusedLogin(address);
}

std::vector<CAntiHammer::BlockEnded> CServerConfLogConfig::TakeEndedBlocks(bool all) {
  return admission_.TakeEndedBlocks(all);
}

void CServerConfLogConfig::AddOutboundTraffic(const std::string& path, uint64_t bytes) {
  // Traffic for the path is added to the traffic control of the settings current at the moment of
  // the call.
  configuration_.Settings()->trafficControl->AddOutbound(path, bytes);
}

void CServerConfLogConfig::AddInboundTraffic(const std::string& path, uint64_t bytes) {
  configuration_.Settings()->trafficControl->AddInbound(path, bytes);
}

void CServerConfLogConfig::LoadAuthLibrary() { login_.LoadAuthLibrary(); }

void CServerConfLogConfig::UnloadAuthLibrary() { login_.UnloadAuthLibrary(); }

}  // namespace ZORAD
