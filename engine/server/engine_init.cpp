#include "engine/server/engine_init.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/timer_queue.h"
#include "engine/config/conf_manager.h"
#include "engine/config/password_digest.h"
#include "engine/config/reply_table.h"
#include "engine/config/xml_file.h"
#include "engine/events/event_manager.h"
#include "engine/log/activity_log.h"
#include "engine/server/connection_ids.h"
#include "engine/server/server_manager.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

constexpr char kErrorLogName[] = "ftpd.log";
constexpr char kConfigName[] = "zorad.xml";
constexpr char kStatName[] = "zoradstat.xml";
constexpr char kEventName[] = "zoradevent.xml";
constexpr char kReplyName[] = "zoradreply.xml";

bool OpenErrorLog() {
  CreateErrorLog();
  CLogWriter* log = GetErrorLog();
  const std::string path = EngineUtil::GetModulePath(kErrorLogName);
  std::string why;
  if (log != nullptr && log->Open(path, &why) == 0) return true;
  // No log to say it in.
  if (!why.empty()) std::fprintf(stderr, "zoradsvc: cannot open %s: %s\n", path.c_str(), why.c_str());
  DeleteErrorLog();
  return false;
}

// A save interrupted by the end of the process (a kill, a power cut) leaves
// its temporary file beside the document, whole or not; the document itself
// is the old or the new one. Nothing else saves in the program folder while
// this engine holds it, so what is left of earlier runs can go.
void RemoveInterruptedSaves() {
  for (const char* name : {kConfigName, kStatName, kEventName, kReplyName, kConnectionIdRecordName})
    platform::xml::RemoveLeftoverTemporaries(EngineUtil::GetModulePath(name));
}

void LoadConfiguration() {
  CConfManager::Create();
  g_pConfManager->LoadConfigFile(EngineUtil::GetModulePath(kConfigName), false);
  // Made before any server listens, so that no login waits for it (see
  // DummyPasswordDigest).
  try {
    (void)DummyPasswordDigest();
  } catch (...) {
    // Made at the first refused login instead.
  }
}

void LoadStatistics() {
  g_pConfManager->LoadStatFile(EngineUtil::GetModulePath(kStatName));
  const std::vector<CExpiredAccount> expired = g_pConfManager->DeleteExpiredUsers();
  for (const CExpiredAccount& account : expired)
    ErrorLogLine("account " + EscapeLogText(account.name) + " deleted: it expired at " + account.expiry);
  if (!expired.empty()) g_pConfManager->SaveConfigFile();
}

// How often the error log's skips that have waited long enough are told.
constexpr uint32_t kErrorLogTellMs = 1000;

bool CreateServices(asio::io_context& io) {
  CreateTimerQueueHolder(io);
  // The queue's end cancels it, before the error log goes.
  if (CTimerQueue* timers = GetTimerQueue()) timers->AddPeriodic(kErrorLogTellMs, kErrorLogTellMs, TellErrorLogSkips);
  CreateActivityLog();
  CServerManager::Create();
  CReplyTable::Create();
  CreateEventManager();
  return GetTimerQueue() != nullptr && GetActivityLog() != nullptr && g_pServerManager != nullptr &&
         g_pReplyTable != nullptr && GetEventManager() != nullptr;
}

void LoadEventActions() {
  CXMLFile file;
  file.LoadFile(EngineUtil::GetModulePath(kEventName));
  GetEventManager()->ReadXml(file.GetRoot());
}

void LoadReplyTexts() {
  CXMLFile file;
  file.LoadFile(EngineUtil::GetModulePath(kReplyName));
  g_pReplyTable->Load(file.GetRoot());
}

// Runs |step|; any exception becomes false after |failureLine| (when given)
// is written to the error log.
template <class Step>
bool Attempt(Step step, const char* failureLine) {
  try {
    if constexpr (std::is_same_v<decltype(step()), bool>) {
      if (step()) return true;
    } else {
      step();
      return true;
    }
  } catch (...) {
  }
  if (failureLine != nullptr) ErrorLogLine(failureLine);
  return false;
}

bool Abandon() {
  ErrorLogLine("zoradsvc initialize failed");
  ShutdownEngine();
  return false;
}

}  // namespace

bool InitEngine(asio::io_context& io) {
  if (!OpenErrorLog()) return false;
  RemoveInterruptedSaves();
  if (!Attempt(LoadConfiguration, "file zorad.xml load failed")) return Abandon();
  if (!Attempt(LoadStatistics, "file zoradstat.xml load failed")) return Abandon();
  // The documents' texts and what the load looked at on the disk are gone
  // again: a site of many accounts leaves the heap with much free memory
  // between the accounts it keeps, which goes back to the system here.
  ::malloc_trim(0);
  if (!Attempt([&] { return CreateServices(io); }, nullptr)) return Abandon();
  if (EngineUtil::FileExists(EngineUtil::GetModulePath(kEventName)))
    Attempt(LoadEventActions, "file zoradevent.xml load failed");
  if (EngineUtil::FileExists(EngineUtil::GetModulePath(kReplyName)))
    Attempt(LoadReplyTexts, "file zoradreply.xml load failed");
  return true;
}

bool OpenEngineErrorLog() { return OpenErrorLog(); }

void ShutdownEngine() {
  CServerManager::Destroy();
  DeleteActivityLog();
  DeleteTimerQueueHolder();
  CReplyTable::Destroy();
  DeleteEventManager();
  CConfManager::Destroy();
  DeleteErrorLog();
}

bool SaveStatisticsDocument() {
  if (g_pConfManager == nullptr) return false;
  try {
    return g_pConfManager->SaveStatFile();
  } catch (...) {
    return false;
  }
}

}  // namespace ZORAD
