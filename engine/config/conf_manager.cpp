#include "engine/config/conf_manager.h"

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/rw_lock.h"
#include "engine/config/configured_path.h"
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

CConfManager::CConfManager() : serverConf_(std::make_unique<CServerConf>()) {
  serverConf_->SetConfigWriter([this](const CConfigDraft& draft) { return WriteDocuments(draft); });
}

CConfManager::~CConfManager() = default;

XmlNode CConfManager::ServerElement(const XmlNode& root) {
  XmlNode placeholder = root ? root.FirstChild() : XmlNode();
  XmlNode server = placeholder ? placeholder.NextSibling() : XmlNode();
  if (!server) throw CException();
  return server;
}

void CConfManager::LoadConfig(const XmlNode& root) {
  const XmlNode server = ServerElement(root);
  LoadServer(server, false);
  KeepUnservedServers(server);
}

void CConfManager::ReloadConfig(const XmlNode& root) {
  const XmlNode server = ServerElement(root);
  LoadServer(server, true);
  KeepUnservedServers(server);
}

void CConfManager::KeepUnservedServers(const XmlNode& served) {
  std::string kept;
  for (XmlNode node = served.NextSibling(); node; node = node.NextSibling()) {
    if (node.Kind() != platform::xml::NodeKind::kElement || !node.NameIs("server")) continue;
    const std::string name = node.Attribute("name").value_or(std::string());
    ErrorLogFormat("server \"%s\" in zorad.xml is not served: only the first server runs",
                   EscapeLogText(name).c_str());
    kept += node.Xml() + "\r\n";
  }
  std::lock_guard<std::mutex> hold(unservedMutex_);
  unservedServers_ = std::move(kept);
}

void CConfManager::LoadServer(const XmlNode& server, bool reload) {
  CConfiguredPathLoad load;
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

std::vector<CExpiredAccount> CConfManager::DeleteExpiredUsers() { return serverConf_->DeleteExpiredUsers(); }

std::string CConfManager::GetConfigXML(const CConfigDraft& draft) const {
  std::string xml = "<?xml version=\"1.0\" ?>\r\n<zorad>\r\n<ftpd></ftpd>\r\n";
  serverConf_->AppendDocument(xml, draft);
  {
    std::lock_guard<std::mutex> hold(unservedMutex_);
    xml += unservedServers_;
  }
  xml += "</zorad>";
  return xml;
}

// zorad.xml holds password digests and is never readable by others.
bool CConfManager::SaveConfigFile(const CConfigDraft& draft) const {
  return SaveJoined("zorad.xml", configFileMutex_, [&] { return GetConfigXML(draft); });
}

// The documents are joined from pieces each parsed as it was composed
// (CXMLFile::SaveJoinedXMLToFile): a save costs the writing of the
// document, not a parse of all of it. What cannot be composed (a piece
// that does not parse, no memory) is named in ftpd.log and not saved.
template <class Compose>
bool CConfManager::SaveJoined(const char* name, std::mutex& document, Compose compose) const {
  const std::string path = EngineUtil::GetModulePath(name);
  std::lock_guard<std::mutex> hold(document);
  std::string text;
  try {
    CReadLock read(serverConf_->Lock());
    text = compose();
  } catch (...) {
    ErrorLogFormat("xml file %s not saved: a part of it could not be composed", path.c_str());
    return false;
  }
  return CXMLFile::SaveJoinedXMLToFile(text, path) == 0;
}

std::string CConfManager::GetStatXML(const CConfigDraft* draft) const {
  std::string xml = "<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n";
  serverConf_->AppendStatXML(xml, draft);
  xml += "</zoradstat>";
  return xml;
}

bool CConfManager::SaveStatFile(const CConfigDraft* draft) const {
  return SaveJoined("zoradstat.xml", statFileMutex_, [&] { return GetStatXML(draft); });
}

bool CConfManager::WriteDocuments(const CConfigDraft& draft) const {
  switch (draft.statistics) {
    case StatisticsDraft::kOnly:
      return SaveStatFile(&draft);
    case StatisticsDraft::kRenamed:
      if (!SaveStatFile(&draft)) return false;
      break;
    case StatisticsDraft::kUntouched:
    case StatisticsDraft::kAfter:
      break;
  }
  if (!SaveConfigFile(draft)) return false;
  // The change stands whether this is written or not (config_draft.h).
  if (draft.statistics == StatisticsDraft::kAfter) SaveStatFile();
  return true;
}

}  // namespace ZORAD
