#pragma once

// CEventManager: the programs the administrator has the engine start when
// something happens on the FTP server. For each of the twelve event types
// it keeps one general command line and an ordered list of rules
// (event_rule.h), read from and written to "zoradevent.xml".
//
// The document as written:
//   <?xml version="1.0"?>\r\n                      (the file only)
//   <zoradevent>\r\n<general>\r\n
//   <event type="ondir_created">command</event>\r\n ... all twelve types
//   </general>\r\n<advanced>\r\n
//   <event type="onuser_login">\r\n<rule ...>...</rule>\r\n</event>\r\n
//     ... one element per type that has rules, its rules in order
//   </advanced>\r\n</zoradevent>
// As read: the root's first child named "general" (any letter case) holds
// the command lines: each child with a "type" attribute naming one of the
// twelve types (exactly) sets that type's line to its text, trimmed; a later
// child of a type wins; other children are skipped. The node right after it,
// whatever its name, holds the rules: each child with a known "type" adds
// its <rule> children (any letter case) to that type's list, in order. A
// root without children, without "general" or without a node after it, and
// a rule without its eight children, reject the document (CException).
//
// When an event happens its dispatcher splits nothing and parses nothing:
// lines and rules were split and parsed when read. When the event's general
// line has no program, nothing runs, its rules included. Otherwise the
// program starts with its parameters' macros expanded (event_macros.h):
//   every event     $(USER) user name ("unknown" before login),
//                   $(ID) connection id, $(IP) client address, dotted;
//   ondir_*         $(DIR) real path of the directory;
//   onfile_* but renamed, onfile_uploadfailed
//                   $(FILE) real path of the file;
//   onfile_renamed  $(FILEOLD), $(FILENEW) real paths before and after;
//   onuser_sessiontimeout, onuser_idleimeout
//                   $(TIMEOUT) the limit reached, in whole seconds.
// Then the rules are tried in order: a matching rule starts its own command
// (with $(USER), $(ID) and $(IP) only), and a matching rule with its stop
// flag ends the list, even when it has no program.
//
// Programs go to the starter given at construction, which must not block
// (the engine's starts them on a thread of its own, event_program_launcher.h);
// a manager without one starts nothing.
//
// Thread-safe: dispatchers and the writers hold the lock for reading, while
// ReadXml and the swap of Reload hold it for writing.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/object.h"
#include "engine/base/rw_lock.h"
#include "engine/base/wall_clock.h"
#include "engine/base/xml_util.h"
#include "engine/events/event_command.h"
#include "engine/events/event_macros.h"
#include "engine/events/event_rule.h"
#include "engine/log/session_info.h"

namespace ZORAD {

class IEventProgramStarter;

class CEventManager : public CObject {
 public:
  static constexpr unsigned kEventTypeCount = 12;
  // The type names by index, as the documents carry them.
  static const std::array<std::string_view, kEventTypeCount> kEventTypeNames;

  // Starts programs through |starter| (none: nothing is started) and reads
  // the time of day for the rules from |clock|. Neither is owned.
  explicit CEventManager(IEventProgramStarter* starter = nullptr, const WallClock& clock = SystemWallClock());
  ~CEventManager() override = default;
  CEventManager(const CEventManager&) = delete;
  CEventManager& operator=(const CEventManager&) = delete;

  // Adds the document whose top element is |root| to this manager, as
  // described above. Throws CException when the document is rejected; what
  // was read before that stays.
  void ReadXml(const XmlNode& root);
  // Parses |root| into a fresh manager and, when that worked, replaces all
  // twelve command lines and rule lists with its own. False (live
  // configuration unchanged) when the document is rejected.
  bool Reload(const XmlNode& root);
  // The same, with the file text of what it would make handed to |write|
  // first: replaced only when that answers true, else false with nothing
  // changed, so a reload that cannot be saved is not made. A rejected
  // document hands over the present text (the file is written as it
  // stands) and answers false. One reload at a time.
  bool Reload(const XmlNode& root, const std::function<bool(const std::string& fileText)>& write);

  // The whole file text, declaration first.
  std::string GetXmlFileText() const;
  // The same without the declaration line (the automation copy).
  std::string GetXmlText() const;

  // The general command line of event type |index| (empty for an index out
  // of range) and the number of its rules.
  std::string GetCommandLineForTesting(unsigned index) const;
  size_t GetRuleCountForTesting(unsigned index) const;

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
  enum EventType : unsigned {
    kDirCreated,
    kDirDeleted,
    kFileDeleted,
    kFileDownloaded,
    kFileRenamed,
    kFileUploaded,
    kUploadFailed,
    kLogin,
    kLogout,
    kSessionTimeout,
    kIdleTimeout,
    kDisconnect,
  };

  struct EventAction {
    std::string line;       // as read, trimmed
    CEventCommand command;  // the line split
    std::vector<CEventRule> rules;
  };

  void ReadGeneral(const XmlNode& general);
  void ReadAdvanced(const XmlNode& rules);
  static void ReadRuleList(const XmlNode& element, std::vector<CEventRule>& rules);
  std::string WriteGeneral() const;   // caller holds the lock
  std::string WriteAdvanced() const;  // caller holds the lock

  void Dispatch(EventType type, const CSessionInfo& who, std::span<const EventMacro> own);
  // Appends the programs of the matching rules of |rules| to |runs|.
  void RunRules(const std::vector<CEventRule>& rules, const CSessionInfo& who, std::span<const EventMacro> identity,
                std::vector<platform::process::ProgramRun>& runs) const;

  IEventProgramStarter* const starter_;
  const WallClock& clock_;
  mutable CRWLock lock_;
  std::mutex reloadMutex_;  // one reload at a time, before lock_
  std::array<EventAction, kEventTypeCount> actions_;
};

// The engine's one event manager, with its program launcher. Create does
// nothing when it exists and throws when the launcher cannot be made;
// Delete starts what still waits to be started and does not wait for
// running programs.
void CreateEventManager();
void DeleteEventManager();
// The global manager, or nullptr before Create and after Delete.
CEventManager* GetEventManager();

}  // namespace ZORAD
