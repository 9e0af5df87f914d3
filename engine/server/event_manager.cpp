/*
 * Keeps one command line per event type and writes them back as the event document. ReadXml checks
 * the document's levels and hands the "general" element to ReadGeneral, which stores each
 * recognised element's trimmed text by type index. Reload runs that parse on a throwaway manager
 * and copies the result in under the write lock, while the getters and GetXmlText read under the
 * read lock. A process-wide instance is created and deleted through atomic pointer swaps.
 */
#include "engine/server/event_manager.h"

#include <atomic>

#include "engine/config/engine_util.h"

namespace ZORAD {

// Array position is the type index: it picks the slot in commandLines_, the order WriteGeneral
// emits, and the index GetCommandLine takes (onuser_login is 7).
const std::array<std::string_view, CEventManager::kEventTypeCount> CEventManager::kEventTypeNames = {
    "ondir_created",  "ondir_deleted",       "onfile_deleted",  "onfile_downloaded",
    "onfile_renamed", "onfile_uploaded",     "onfile_uploadfailed", "onuser_login",
    "onuser_logout",  "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect",
};

namespace {

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  // All-blank or empty text becomes an empty command line.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

int TypeIndex(std::string_view name) {
  for (unsigned i = 0; i < CEventManager::kEventTypeCount; ++i)
    if (CEventManager::kEventTypeNames[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

void CEventManager::ReadXml(const XmlNode& root) {
  if (!root || !root.FirstChild()) throw CException();
  const XmlNode general = XmlUtil::FindElement(root.FirstChild(), "general");
  if (!general) throw CException();
  // The node after "general" is required even though only "general" is read.
  if (!XmlUtil::NextSibling(general)) throw CException();
  ReadGeneral(general);
}

void CEventManager::ReadGeneral(const XmlNode& general) {
  // A child without a type attribute keeps the type of the child before it,
  // so its text replaces that type's command line.
  int index = -1;
  for (XmlNode child = general.FirstChild(); child; child = child.NextSibling()) {
    std::string type;
    if (XmlUtil::GetAttribute(child, "type", type) == 0) index = TypeIndex(type);
    // An unknown type sets index to -1, so later children without a type attribute are skipped
    // too, until a recognised type appears.
    if (index < 0) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    // A repeated type overwrites the earlier text, so the last element wins.
    commandLines_[static_cast<unsigned>(index)] = Trim(text);
  }
}

bool CEventManager::Reload(const XmlNode& root) {
  // Parsing into a separate object leaves the live lines and the lock untouched when ReadXml
  // throws.
  CEventManager fresh;
  try {
    fresh.ReadXml(root);
  } catch (...) {
    return false;
  }
  CWriteLock hold(lock_);
  // Whole-array copy: a type missing from the new document ends up empty, not kept from before.
  commandLines_ = fresh.commandLines_;
  return true;
}

std::string CEventManager::WriteGeneral() const {
  std::string text = "<general>\r\n";
  for (unsigned i = 0; i < kEventTypeCount; ++i) {
    text += "<event type=\"";
    text += kEventTypeNames[i];
    text += "\">";
    text += EngineUtil::XmlEscape(commandLines_[i]);
    text += "</event>\r\n";
  }
  return text + "</general>\r\n";
}

std::string CEventManager::GetXmlText() const {
  CReadLock hold(lock_);
  return "<zoradevent>\r\n" + WriteGeneral() + "<advanced>\r\n</advanced>\r\n</zoradevent>";
}

// The declaration is added outside the lock, which GetXmlText takes itself.
std::string CEventManager::GetXmlFileText() const { return "<?xml version=\"1.0\"?>\r\n" + GetXmlText(); }

std::string CEventManager::GetCommandLine(unsigned index) const {
  if (index >= kEventTypeCount) return {};
  CReadLock hold(lock_);
  return commandLines_[index];
}

// Starting the configured programs is not built yet.
void CEventManager::OnDirCreated(const CSessionInfo&, const std::string&) {}
void CEventManager::OnDirDeleted(const CSessionInfo&, const std::string&) {}
void CEventManager::OnFileDeleted(const CSessionInfo&, const std::string&) {}
void CEventManager::OnFileDownloaded(const CSessionInfo&, const std::string&) {}
void CEventManager::OnFileRenamed(const CSessionInfo&, const std::string&, const std::string&) {}
void CEventManager::OnFileUploaded(const CSessionInfo&, const std::string&) {}
void CEventManager::OnUploadFailed(const CSessionInfo&, const std::string&) {}
void CEventManager::OnLogin(const CSessionInfo&) {}
void CEventManager::OnLogout(const CSessionInfo&) {}
void CEventManager::OnSessionTimeout(const CSessionInfo&, uint32_t) {}
void CEventManager::OnIdleTimeout(const CSessionInfo&, uint32_t) {}
void CEventManager::OnDisconnect(const CSessionInfo&) {}

namespace {
std::atomic<CEventManager*> g_eventManager{nullptr};
}  // namespace

void CreateEventManager() {
  if (g_eventManager.load() != nullptr) return;
  auto* manager = new CEventManager();
  CEventManager* expected = nullptr;
  // When two callers race, the loser deletes its own instance and the first stored one stays.
  if (!g_eventManager.compare_exchange_strong(expected, manager)) delete manager;
}

// exchange clears the pointer before deleting, so a second call deletes nullptr and does nothing.
void DeleteEventManager() { delete g_eventManager.exchange(nullptr); }

CEventManager* GetEventManager() { return g_eventManager.load(); }

}  // namespace ZORAD
