#pragma once

// CServerConfLogConfig: the server configuration as the log hub sees it
// (server_log_config.h). Every call reads the settings in force at that
// moment, so a changed <log> item, listen address or traffic control takes
// effect at the next happening.

#include "engine/config/server_conf.h"
#include "engine/session/server_log_config.h"

namespace ZORAD {

class CServerConfLogConfig final : public IServerLogConfig {
 public:
  // |configuration| is not owned and outlives this object.
  explicit CServerConfLogConfig(CServerConf& configuration) : configuration_(configuration) {}

  std::shared_ptr<const CLogConf> LogSettings() const override;
  uint32_t GetBoundIP() const override;
  uint32_t GetPort() const override;
  std::string GetBoundIPText() const override;
  std::string GetName() const override;
  CServerStat& Stat() const override;
  std::optional<CAntiHammer::BlockStarted> RecordConnectAttempt(uint32_t address) override;
  std::vector<CAntiHammer::BlockEnded> TakeEndedBlocks(bool all) override;
  void AddOutboundTraffic(const std::string& path, uint64_t bytes) override;
  void AddInboundTraffic(const std::string& path, uint64_t bytes) override;
  void LoadAuthLibrary() override;
  void UnloadAuthLibrary() override;

 private:
  CServerConf& configuration_;
};

}  // namespace ZORAD
