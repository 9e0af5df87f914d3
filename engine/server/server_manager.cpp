#include "engine/server/server_manager.h"

#include "engine/config/conf_manager.h"

namespace ZORAD {

CServerManager* g_pServerManager = nullptr;

void CServerManager::Create() {
  if (g_pServerManager == nullptr) g_pServerManager = new CServerManager(g_pConfManager->GetServerConf());
}

void CServerManager::Destroy() {
  delete g_pServerManager;
  g_pServerManager = nullptr;
}

CServerManager::CServerManager(CServerConf* configuration)
    : login_(std::make_unique<CServerLogin>(*configuration)),
      admission_(std::make_unique<CServerAdmission>(*configuration)),
      serverLog_(std::make_unique<CServerLog>(configuration, login_.get(), admission_.get())),
      server_(std::make_unique<CServer>(configuration, login_.get(), admission_.get(), serverLog_.get())) {}

// The server goes first: while it closes its connections they may still
// report to the hub, so the hub must outlive it. The login and the
// admission go last, with the members.
CServerManager::~CServerManager() {
  server_.reset();
  serverLog_.reset();
}

}  // namespace ZORAD
