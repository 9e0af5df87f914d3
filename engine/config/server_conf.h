#pragma once

// CServerConf is the whole configuration of the engine's one FTP server: its
// name, its <server_conf> settings with the server-level items, and the
// registry of users and groups. It reads and writes the <server> element of
// zorad.xml:
//
//   <server name="NAME">\r\n      (NAME escaped)
//   <server_conf>...</server_conf>\r\n
//   <users>...</users>\r\n
//   </server>\r\n
//
// Upper levels are taken by position without checking names: the first
// child is the settings, the second the users. A missing level throws
// CException.
//
// Thread safety. Many threads read the settings while the automation
// interface may replace them:
//  - Settings() hands out the current version as a shared pointer to a const
//    CServerSettings. A change builds a complete new version from the
//    element first (every default applied as at start-up, the welcome file
//    read), then swaps it in; no setting of a published version ever
//    changes (its items keep their live records behind their own locks). A
//    reader keeps the version it took for as long as it needs it.
//  - The registry lock (Lock(), a CRWLock) orders changes against the
//    registry and the checks of a login and of a connection's admission
//    (engine/login, engine/admission): ApplySettings, Load and Reload swap
//    under the writer hold. Compositions that walk the users and groups
//    (Save, AppendStatXML, the registry's SaveUsers) need the read hold,
//    taken by the caller; the lock is not recursive, so the composing
//    thread takes it once.
//  - The name is read and written under a small leaf lock of its own.
//  - A document that is refused changes nothing: Load and Reload read the
//    name, the settings and the users completely before any of them replaces
//    the running ones.
//  - Changes come one at a time, under a lock of their own taken before the
//    registry lock (ChangeRegistry): each is drafted, written through the
//    configuration's writer (SetConfigWriter, config_draft.h) with no other
//    lock held, and made only once written; a change that cannot be
//    written is not made. Loads take the same lock, so no change is drafted
//    from what a load replaces.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/base/rw_lock.h"
#include "engine/base/xml_util.h"
#include "engine/config/config_draft.h"
#include "engine/config/server_settings.h"
#include "engine/config/user_registry.h"
#include "engine/state/server_stat.h"

namespace ZORAD {

class CServerConf : public CConfUnit {
 public:
  // Empty name, the constructor values of CServerSettings, no users or
  // groups.
  CServerConf();
  virtual ~CServerConf();
  CServerConf(const CServerConf&) = delete;
  CServerConf& operator=(const CServerConf&) = delete;

  // --- The <server> element ---------------------------------------------

  // Reads a <server> element: the name attribute (kept when missing), the
  // settings from the first child, the users from the second. Throws
  // CException when a level is missing; then nothing has changed.
  void Load(const XmlNode& server) override { Load(server, SameElement); }
  // The same, each account through |elements|.
  void Load(const XmlNode& server, const XmlElements& elements);
  // The <server> element as text (the automation interface's: every
  // account with all its children). The caller holds the read lock (or
  // runs before any other thread uses the object).
  std::string Save() const override;
  // Save, with the registry's read lock held only while the accounts'
  // names and settings are taken, and the text composed after it: a whole
  // site's element, which no change or login waits for.
  std::string GetServerSetting() const;
  // The <server> element as zorad.xml holds it (each account as its
  // document element, user_conf.h), with |draft| made, appended to |out|.
  // Read lock as Save.
  void AppendDocument(platform::xml::JoinedText& out, const CConfigDraft& draft) const;

  // Where a change's documents are written before it is made; without a
  // writer (a configuration no document holds) a change is made at once.
  // Set before other threads use the object.
  void SetConfigWriter(ConfigWriter writer) { writer_ = std::move(writer); }

  // Reads a <server_conf> element and makes it the running settings. Throws
  // CException when the element has no child; then nothing has changed.
  void LoadSettingsForTesting(const XmlNode& serverConf);
  // The running settings as a <server_conf> element.
  std::string SaveSettings() const;
  // SaveSettings under the read lock (the automation property).
  std::string GetSettingsXML() const;

  // Replaces the running settings with a <server_conf> element read afresh:
  // missing children take their defaults, not the running values; the name,
  // the users and groups and the statistics stay. Throws CException before
  // anything changes when the element has no child. False, with nothing
  // changed, when a path in it is no name or path text
  // (name_and_path_text.h); else true.
  bool ApplySettings(const XmlNode& serverConf);
  // Re-reads a whole <server> element into the running configuration: name
  // (kept when missing), settings, and users and groups, which replace the
  // present ones. Throws CException before anything changes when a level is
  // missing.
  void Reload(const XmlNode& server, const XmlElements& elements = SameElement);

  // --- Readers -------------------------------------------------------------

  // The running settings; never null.
  std::shared_ptr<const CServerSettings> Settings() const;
  std::string GetName() const;
  bool GetAutoStart() const;
  // The bound address in dotted decimal, "0.0.0.0" for all addresses.
  std::string GetBoundIPText() const;
  // The welcome text with the server macros expanded; empty without one.
  std::string GetWelcomeText() const;
  // The server macros: the statistics macros, then "$(SERVER)" (the name),
  // "$(MAXCONNS)" and "$(MAXCONNSPERIP)" (the connection limits, decimal),
  // each literal and with case, each step over the result of the one
  // before.
  std::string ExpandMacros(const std::string& text) const;

  // --- Statistics ------------------------------------------------------
  // The server statistics live as long as the configuration: neither a
  // settings change nor a reload replaces them.

  CServerStat& Stat() const { return *stat_; }
  // The 25 numbers of the automation interface.
  std::vector<ServerStatValue> GetServerStat() const;
  // Start-up only: reads the <server> element of zoradstat.xml: its first
  // child (<server_stat>) into the server statistics, and from its second
  // (<users>) each user's entry, found by name. Throws CException when
  // either child is missing or an entry is short.
  void LoadStat(const XmlNode& server, const XmlElements& elements = SameElement);
  // The <server> element of zoradstat.xml, appended to |out|: the server
  // statistics, then an entry for every user (groups have none) in
  // registry order; with |draft|, the entries as it would make them. The
  // caller holds the read lock.
  void AppendStatXML(platform::xml::JoinedText& out, const CConfigDraft* draft) const;

  // The registry lock (see above).
  CRWLock& Lock() const { return lock_; }

  // --- Users and groups --------------------------------------------------
  // The registry (user_registry.h), whose comment says which of its
  // members want the registry lock held by the caller and which take it
  // themselves.

  const CUserRegistry& Registry() const { return registry_; }
  // Runs a changing member of the registry with |args| and the
  // configuration's writer, under the change lock: changes come one at a
  // time, and the change lock is taken before the registry lock, which the
  // registry's changing members take themselves.
  template <typename... Params, typename... Args>
  bool ChangeRegistry(bool (CUserRegistry::*change)(Params...), Args&&... args) {
    std::lock_guard<std::mutex> one(changeMutex_);
    return (registry_.*change)(std::forward<Args>(args)..., writer_);
  }
  // The password change of SITE PSWD and of the automation interface:
  // stores the digest of |password|. False, with nothing changed or
  // written, for an empty password, without such a user, when it may not
  // change its password, or when no digest can be made; false too when the document cannot be
  // written, and then the old password stays.
  bool ChangeUserPassword(const std::string& name, const std::string& password);
  // Start-up: removes the users whose account has expired now; what was
  // removed.
  std::vector<CExpiredAccount> DeleteExpiredUsers();

 private:
  // Everything of a <server> element, read before anything is replaced.
  struct ServerElement {
    bool hasName = false;
    std::string name;
    std::shared_ptr<const CServerSettings> settings;
    CUserRegistry::Accounts accounts;
  };

  static std::shared_ptr<const CServerSettings> ReadSettings(const XmlNode& serverConf);
  ServerElement ReadServerElement(const XmlNode& server, const XmlElements& elements) const;
  void Replace(ServerElement&& read);

  void Publish(std::shared_ptr<const CServerSettings> settings);
  void SetName(std::string name);
  // True when |draft| is written, or there is no writer.
  bool Written(const CConfigDraft& draft) const { return !writer_ || writer_(draft); }

  std::mutex changeMutex_;  // one change (or load) at a time; before lock_
  ConfigWriter writer_;
  mutable CRWLock lock_;

  mutable std::mutex stateMutex_;  // guards name_ and settings_ (the pointers)
  std::string name_;
  std::shared_ptr<const CServerSettings> settings_;

  std::unique_ptr<CServerStat> stat_;
  CUserRegistry registry_;  // guarded by lock_
};

}  // namespace ZORAD
