#include "engine/automation/document_saves.h"

#include <mutex>

#include "engine/config/conf_manager.h"
#include "engine/config/engine_util.h"
#include "engine/config/reply_table.h"
#include "engine/config/rw_lock.h"
#include "engine/config/xml_file.h"
#include "engine/events/event_manager.h"
#include "engine/server/engine_init.h"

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

// Composes with |compose| and writes the text to |name|, both under
// |document|: saves that run at once (two administrators changing the same
// document) then reach the disk in the order of their texts, so an older
// text never overwrites a newer one.
template <class Compose>
void SaveComposed(std::mutex& document, const char* name, Compose compose) {
  std::lock_guard<std::mutex> hold(document);
  CXMLFile::SaveXMLToFile(compose(), EngineUtil::GetModulePath(name));
}

std::mutex g_eventDocumentMutex;
std::mutex g_replyDocumentMutex;

}  // namespace

bool SaveConfigAndStats() { return SaveConfig() && SaveServerStats(); }

bool SaveServerStats() { return SaveStatisticsDocument(); }

void SaveEventConfig() {
  try {
    if (CEventManager* manager = GetEventManager())
      SaveComposed(g_eventDocumentMutex, kEventDocument, [manager] { return manager->GetXmlFileText(); });
  } catch (...) {
  }
}

void SaveReplyConfig() {
  try {
    if (g_pReplyTable != nullptr)
      SaveComposed(g_replyDocumentMutex, kReplyDocument, [] { return g_pReplyTable->SaveDocument(); });
  } catch (...) {
  }
}

}  // namespace ZORAD
