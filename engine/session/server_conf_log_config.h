#pragma once

// CServerConfLogConfig: the server configuration, with the login's library
// and the admission's anti-hammer tracker, as the log hub sees it
// (server_log_config.h). Every call reads the settings in force at that
// moment, so a changed <log> item, listen address or traffic control takes
// effect at the next happening.

#include "engine/admission/server_admission.h"
#include "engine/config/server_conf.h"
#include "engine/login/server_login.h"
#include "engine/session/server_log_config.h"

namespace ZORAD {

class CServerConfLogConfig final : public IServerLogConfig {
 public:
  // None is owned; all outlive this object.
  CServerConfLogConfig(CServerConf& configuration, CServerLogin& login, CServerAdmission& admission)
      : configuration_(configuration), login_(login), admission_(admission) {}

  std::shared_ptr<const CLogConf> LogSettings() const override;
  uint32_t GetBoundIP() const override;
  uint32_t GetPort() const override;
  std::string GetBoundIPText() const override;
  std::string GetName() const override;
  CServerStat& Stat() const override;
  std::optional<CAntiHammer::BlockStarted> RecordConnectAttempt(uint32_t address) override;
  std::optional<CAntiHammer::BlockStarted> RecordRefusedLogin(uint32_t address) override;
  std::vector<CAntiHammer::BlockEnded> TakeEndedBlocks(bool all) override;
  void AddOutboundTraffic(const std::string& path, uint64_t bytes) override;
  void AddInboundTraffic(const std::string& path, uint64_t bytes) override;
  void LoadAuthLibrary() override;
  void UnloadAuthLibrary() override;

 private:
  CServerConf& configuration_;
  CServerLogin& login_;
  CServerAdmission& admission_;
};

}  // namespace ZORAD
