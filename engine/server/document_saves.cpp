/*
 * Saves the engine's documents into the program folder: the configuration under a read lock on the
 * server configuration, the statistics, and the event and reply documents taken from their live
 * holders. Each save turns a missing holder or any exception into false or a silent skip.
 */
#include "engine/server/document_saves.h"

#include "engine/config/conf_manager.h"
#include "engine/config/engine_util.h"
#include "engine/config/reply_table.h"
#include "engine/config/rw_lock.h"
#include "engine/config/xml_file.h"
#include "engine/server/engine_init.h"
#include "engine/server/event_manager.h"

namespace ZORAD {

namespace {

bool SaveConfig() {
  if (g_pConfManager == nullptr) return false;
  try {
    CReadLock hold(g_pConfManager->GetServerConf()->Lock());
    return g_pConfManager->SaveConfigFile();
  } catch (...) {
    return false;
  }
}

void SaveText(const std::string& text, const char* name) {
  CXMLFile::SaveXMLToFile(text, EngineUtil::GetModulePath(name));
}

}  // namespace

void SaveConfigAndStats() {
  // Statistics are not saved when the configuration save failed.
  if (SaveConfig()) SaveServerStats();
}

void SaveServerStats() { SaveStatisticsDocument(); }

void SaveEventConfig() {
  try {
    if (CEventManager* manager = GetEventManager()) SaveText(manager->GetXmlFileText(), kEventDocument);
  } catch (...) {
  }
}

void SaveReplyConfig() {
  try {
    if (g_pReplyTable != nullptr) SaveText(g_pReplyTable->SaveDocument(), kReplyDocument);
  } catch (...) {
  }
}

}  // namespace ZORAD
