#pragma once

// CServerManager owns the FTP server object, its log hub, and what decides
// its logins and admits its connections, all made for the server
// configuration of the configuration manager, which must exist first. The
// one instance is reached through g_pServerManager.

#include <memory>

#include "engine/admission/server_admission.h"
#include "engine/base/object.h"
#include "engine/login/server_login.h"
#include "engine/server/server.h"
#include "engine/session/server_log.h"

namespace ZORAD {

class CServerManager : public CObject {
 public:
  // Unless the instance exists: builds the login and the admission for the
  // configuration of g_pConfManager, then the log hub, then the server with
  // all of them.
  static void Create();
  // Deletes the instance (the server, then its hub, then the login and the
  // admission); clears g_pServerManager.
  static void Destroy();

  CServerLogin* GetLogin() const { return login_.get(); }
  CServerLog* GetServerLog() const { return serverLog_.get(); }
  CServer* GetServer() const { return server_.get(); }

 private:
  explicit CServerManager(CServerConf* configuration);
  ~CServerManager() override;

  // Declared first: the hub and the server use them to the end.
  std::unique_ptr<CServerLogin> login_;
  std::unique_ptr<CServerAdmission> admission_;
  std::unique_ptr<CServerLog> serverLog_;
  std::unique_ptr<CServer> server_;
};

extern CServerManager* g_pServerManager;

}  // namespace ZORAD
