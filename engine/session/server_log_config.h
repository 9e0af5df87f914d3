#pragma once

// IServerLogConfig: what the log hub (server_log.h) takes from the server
// configuration: the <log> item in force, the listen address, the server
// statistics, and the anti-hammer tracker, traffic counters and
// authentication library it keeps up to date. The engine hands the hub its
// server configuration through this interface; tests give it their own.
//
// Every member may be called from any thread at any time; the hub calls
// them without holding its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/config/anti_hammer.h"
#include "engine/config/log_conf.h"
#include "engine/state/server_stat.h"

namespace ZORAD {

class IServerLogConfig {
 public:
  virtual ~IServerLogConfig() = default;

  // The <log> item in force: file name, period and the two filter sets. A
  // change of the configuration hands out a new item; the hub holds what it
  // took for the happening in hand.
  virtual std::shared_ptr<const CLogConf> LogSettings() const = 0;
  // The configured listen address (network byte order, 0 for every local
  // address) and port, and the address as dotted text.
  virtual uint32_t GetBoundIP() const = 0;
  virtual uint32_t GetPort() const = 0;
  virtual std::string GetBoundIPText() const = 0;
  virtual std::string GetName() const = 0;
  virtual CServerStat& Stat() const = 0;

  // An accepted connection of |address|, for the anti-hammer tracker; the
  // block it starts, if any.
  virtual std::optional<CAntiHammer::BlockStarted> RecordConnectAttempt(uint32_t address) = 0;
  // A login of |address| refused for its password or account, for the
  // anti-hammer's guesser brake; the block it starts, if any.
  virtual std::optional<CAntiHammer::BlockStarted> RecordRefusedLogin(uint32_t address) = 0;
  // The anti-hammer blocks over since the last call, each once; with |all|,
  // those still in force too.
  virtual std::vector<CAntiHammer::BlockEnded> TakeEndedBlocks(bool all) = 0;
  // A finished download or upload of |bytes| bytes of the file |path|, for
  // the traffic-control counters.
  virtual void AddOutboundTraffic(const std::string& path, uint64_t bytes) = 0;
  virtual void AddInboundTraffic(const std::string& path, uint64_t bytes) = 0;
  // The server starts and stops: the authentication library is loaded and
  // let go.
  virtual void LoadAuthLibrary() = 0;
  virtual void UnloadAuthLibrary() = 0;
};

}  // namespace ZORAD
