#pragma once

// CEventManager: the programs the administrator has the engine start when
// something happens on the FTP server, one general command line and a rule
// list per event type, kept in "zoradevent.xml".
//
// The document as written:
//   <?xml version="1.0"?>\r\n                      (the file only)
//   <zoradevent>\r\n<general>\r\n
//   <event type="ondir_created">command</event>\r\n ... all twelve types
//   </general>\r\n<advanced>\r\n</advanced>\r\n</zoradevent>
// As read: the root's first child named "general" holds the command lines
// (each element's "type" attribute picks the type; its text, trimmed, is
// the command line); the node after it holds the rules.
//
// So far the manager reads, keeps and writes the command lines; the rules
// and the starting of programs are not built yet, so the dispatchers do
// nothing.
//
// Thread-safe: dispatchers and readers hold the lock for reading, Reload
// swaps the configuration in under the write hold.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/object.h"
#include "engine/config/rw_lock.h"
#include "engine/config/xml_util.h"
#include "engine/server/session_info.h"

namespace ZORAD {

class CEventManager : public CObject {
 public:
  static constexpr unsigned kEventTypeCount = 12;
  // The type names by index, as the documents carry them.
  static const std::array<std::string_view, kEventTypeCount> kEventTypeNames;

  CEventManager() = default;
  ~CEventManager() override = default;
  CEventManager(const CEventManager&) = delete;
  CEventManager& operator=(const CEventManager&) = delete;

  // Fills this manager from the document whose top element is |root|.
  // Throws CException when the root has no child, no "general" child, or no
  // node after it.
  void ReadXml(const XmlNode& root);
  // Parses |root| into a fresh manager and, when that worked, takes its
  // configuration over. False (live configuration unchanged) on failure.
  bool Reload(const XmlNode& root);

  // The whole file text, declaration first.
  std::string GetXmlFileText() const;
  // The same without the declaration line (the automation copy).
  std::string GetXmlText() const;

  // The general command line of event type |index| (empty for an index out
  // of range).
  std::string GetCommandLine(unsigned index) const;

  // Dispatchers, one per event type; paths are real paths, limits
  // milliseconds.
  void OnDirCreated(const CSessionInfo& who, const std::string& dir);
  void OnDirDeleted(const CSessionInfo& who, const std::string& dir);
  void OnFileDeleted(const CSessionInfo& who, const std::string& file);
  void OnFileDownloaded(const CSessionInfo& who, const std::string& file);
  void OnFileRenamed(const CSessionInfo& who, const std::string& oldPath, const std::string& newPath);
  void OnFileUploaded(const CSessionInfo& who, const std::string& file);
  void OnUploadFailed(const CSessionInfo& who, const std::string& file);
  void OnLogin(const CSessionInfo& who);
  void OnLogout(const CSessionInfo& who);
  void OnSessionTimeout(const CSessionInfo& who, uint32_t limit);
  void OnIdleTimeout(const CSessionInfo& who, uint32_t limit);
  void OnDisconnect(const CSessionInfo& who);

 private:
  std::string WriteGeneral() const;  // caller holds the lock
  void ReadGeneral(const XmlNode& general);

  mutable CRWLock lock_;
  std::array<std::string, kEventTypeCount> commandLines_;
};

// The engine's one event manager. Create does nothing when it exists.
void CreateEventManager();
void DeleteEventManager();
// The global manager, or nullptr before Create and after Delete.
CEventManager* GetEventManager();

}  // namespace ZORAD
