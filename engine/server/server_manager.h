#pragma once

// CServerManager owns the FTP server object and its log hub, both made for
// the server configuration of the configuration manager, which must exist
// first. The one instance is reached through g_pServerManager.

#include <memory>

#include "engine/base/object.h"
#include "engine/server/server.h"
#include "engine/session/server_log.h"

namespace ZORAD {

class CServerManager : public CObject {
 public:
  // Unless the instance exists: builds the log hub for the configuration of
  // g_pConfManager, then the server with that configuration and the hub.
  static void Create();
  // Deletes the instance (the server, then its hub); clears g_pServerManager.
  static void Destroy();

  CServerLog* GetServerLog() const { return serverLog_.get(); }
  CServer* GetServer() const { return server_.get(); }

 private:
  explicit CServerManager(CServerConf* configuration);
  ~CServerManager() override;

  std::unique_ptr<CServerLog> serverLog_;
  std::unique_ptr<CServer> server_;
};

extern CServerManager* g_pServerManager;

}  // namespace ZORAD
