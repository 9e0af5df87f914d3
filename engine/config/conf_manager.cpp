#include "engine/config/conf_manager.h"

#include "engine/config/engine_util.h"
#include "engine/config/xml_file.h"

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

// zorad.xml holds password digests and is never readable by others.
bool CConfManager::SaveConfigFile() const {
  std::lock_guard<std::mutex> hold(configFileMutex_);
  return CXMLFile::SaveXMLToFile(GetConfigXML(), EngineUtil::GetModulePath("zorad.xml"), 0600) == 0;
}

std::string CConfManager::GetStatXML() const {
  return "<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n" + serverConf_->GetStatXML() + "</zoradstat>";
}

}  // namespace ZORAD
