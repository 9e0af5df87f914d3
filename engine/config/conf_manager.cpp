#include "engine/config/conf_manager.h"

namespace ZORAD {

CConfManager* g_pConfManager = nullptr;

void CConfManager::Create() {
  if (g_pConfManager == nullptr) g_pConfManager = new CConfManager();
}

void CConfManager::Destroy() {
  delete g_pConfManager;
  g_pConfManager = nullptr;
}

CConfManager::CConfManager() : serverConf_(std::make_unique<CServerConf>()) {}

CConfManager::~CConfManager() = default;

XmlNode CConfManager::ServerElement(const XmlNode& root) {
  XmlNode placeholder = root ? root.FirstChild() : XmlNode();
  XmlNode server = placeholder ? placeholder.NextSibling() : XmlNode();
  if (!server) throw CException();
  return server;
}

void CConfManager::LoadConfig(const XmlNode& root) { LoadServer(ServerElement(root), false); }

void CConfManager::ReloadConfig(const XmlNode& root) { LoadServer(ServerElement(root), true); }

void CConfManager::LoadServer(const XmlNode& server, bool reload) {
  if (reload) {
    serverConf_->Reload(server);
  } else {
    serverConf_->Load(server);
  }
}

void CConfManager::LoadStat(const XmlNode& root) {
  XmlNode server = root ? root.FirstChild() : XmlNode();
  if (!server) throw CException();
  serverConf_->LoadStat(server);
}

unsigned CConfManager::DeleteExpiredUsers() { return serverConf_->DeleteExpiredUsers(); }

std::string CConfManager::GetConfigXML() const {
  std::string xml = "<?xml version=\"1.0\" ?>\r\n<zorad>\r\n<ftpd></ftpd>\r\n";
  xml += serverConf_->Save();
  xml += "</zorad>";
  return xml;
}

std::string CConfManager::GetStatXML() const {
  return "<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n" + serverConf_->GetStatXML() + "</zoradstat>";
}

}  // namespace ZORAD
