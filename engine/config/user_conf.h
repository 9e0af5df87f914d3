#pragma once

// CUserConf: one user or one group of the server (a group is a CUserConf
// without a group of its own; a user belongs to one group or to none). It
// reads and writes the <user name="..."> element (user_settings.h), owns the
// account's statistics (CUserStat), and answers what the control
// connection, the file commands and the session ask: limits, time-outs,
// rights, address rules, upload patterns, virtual links and directories,
// credit, expiry and the welcome text.
//
// Scalar settings are always the account's own: a user's accessors never
// look at its group. Rule lists (directory rights, IP rules, upload
// patterns, virtual links and directories) are consulted along the chain:
// the account, then its group.
//
// Thread safety. Sessions read an account at any time while the automation
// interface replaces its settings, renames it or moves it:
//  - The settings are published as one immutable version (Settings()); a
//    change builds a complete new version first and swaps it in under the
//    account's writer hold, so no reader ever sees a text or list half
//    replaced. Name, group and the version pointer are guarded by the
//    account's CRWLock; readers take its read hold only to copy them.
//  - A group reached through the chain is used after the user's hold is
//    released. The registry keeps a group alive while any user belongs to it
//    and removes users and groups only under its writer hold, so callers
//    that walk the chain hold the registry's read hold (or own the account).
//  - The statistics object has its own leaf lock.
// Lock order: the registry lock before an account's lock; an account's lock
// is held only while pointers are copied, never across a call out.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/base/rw_lock.h"
#include "engine/config/user_settings.h"
#include "engine/state/user_stat.h"
#include "platform/xml/joined_text.h"

namespace ZORAD {

class CServerConf;

class CUserConf : public CConfUnit {
 public:
  // |owner| gives the server-level macros and may be null (then only the
  // account's own macros apply); |group| is the parent group or null. Empty
  // name, the CUserSettings constructor values, fresh statistics.
  CUserConf(const CServerConf* owner, CUserConf* group);
  virtual ~CUserConf();
  CUserConf(const CUserConf&) = delete;
  CUserConf& operator=(const CUserConf&) = delete;

  // --- The <user> element ------------------------------------------------

  // Reads a <user> element: the name attribute (kept when missing), then the
  // settings; an element without any child only turns the account off. The
  // password is stored exactly as written. Exceptions of the item readers
  // pass to the caller, with the running settings unchanged.
  void Load(const XmlNode& user) override;
  // The element: "<user name=\"NAME\">\r\n", the 26 children, "</user>\r\n"
  // (the automation interface's text).
  std::string Save() const override;
  // The same of |name| and |settings| (taken together by NameAndSettings),
  // appended to |out|.
  static void AppendElement(std::string& out, const std::string& name, const CUserSettings& settings);
  std::pair<std::string, std::shared_ptr<const CUserSettings>> NameAndSettings() const;
  // The element zorad.xml holds: the children the settings were read with
  // (user_settings.h). Kept with the account and composed again only when
  // its settings change; a rename only writes the element's first line
  // anew. Each composed element is parsed then (the document is joined from
  // parsed elements and not parsed whole at every save); one that does not
  // parse throws CException, as do the drafts below.
  std::shared_ptr<const std::string> DocumentElement() const;
  // Replaces the running settings with those of |user| (the automation
  // interface's element texts): every setting but name, group and
  // statistics. A password given as "{clear}" followed by text is stored as
  // its digest. False, with nothing changed, when the element cannot be
  // read or a path or FTP name in it is no name or path text
  // (name_and_path_text.h).
  bool LoadFromXML(const XmlNode& user);
  // The settings LoadFromXML would make of |user|, read without changing
  // anything; null when it would refuse them.
  static std::shared_ptr<const CUserSettings> ReadNewSettings(const XmlNode& user);

  // Rename and move; true.
  bool SetName(const std::string& name);
  bool SetGroup(CUserConf* group);

  // --- A change drafted, then made (config_draft.h) ------------------------

  // The element zorad.xml would hold with |settings|, or under |name|.
  std::string DraftElement(const CUserSettings& settings) const;
  std::string DraftRenamed(const std::string& name) const;
  // Makes what was drafted the running settings, or the name.
  void Publish(std::shared_ptr<const CUserSettings> settings, std::string element);
  void Rename(const std::string& name, std::string element);

  std::string GetName() const;
  bool HasNameForTesting(std::string_view name) const;  // exact, with case
  CUserConf* GetGroup() const;
  // The running settings; never null.
  std::shared_ptr<const CUserSettings> Settings() const;

  // --- Password ------------------------------------------------------------

  // The stored form; a bare "{clear}" counts as set.
  bool HasPasswordForTesting() const;
  std::string GetPassword() const;
  // Stores |stored| (already in its stored form) as the password; every
  // other setting stays.
  void SetPassword(const std::string& stored);
  // The settings with |stored| as the password, for a password change of
  // SITE PSWD or of the automation interface; null when the account may not
  // change its password.
  std::shared_ptr<const CUserSettings> WithChangedPassword(const std::string& stored) const;

  // --- Statistics ----------------------------------------------------------

  CUserStat& Stat() { return *stat_; }
  const CUserStat& Stat() const { return *stat_; }
  // Takes over |previous|'s statistics object, so that an account read
  // anew keeps the statistics of the one it replaces. Only before this
  // account is shared with other threads.
  void ShareStatistics(const CUserConf& previous);
  // The account's entry of zoradstat.xml (see CUserStat::Load).
  void LoadStat(const XmlNode& entry);
  // The account's entry of zoradstat.xml under |name|, appended to |out|:
  // "<user name=\"NAME\">\r\n", the statistics (kept, not copied),
  // "</user>\r\n". With |item| (CUserStat::SetItem), that counter at
  // |value|.
  void AppendStat(platform::xml::JoinedText& out, const std::string& name, std::string_view item = {},
                  uint64_t value = 0) const;
  bool SetStatItem(std::string_view item, uint32_t low, uint32_t high);
  bool HasConnections() const;

  // --- The account's own settings ----------------------------------------

  bool IsEnabled() const;
  bool CanChangePasswordForTesting() const;
  uint32_t GetLoginType() const;
  // The resolved home directory; empty when there is none (or it is
  // relative): such an account has no place to log in to.
  std::string GetHomeDir() const;
  uint32_t GetSessionTimeout() const;  // seconds
  uint32_t GetIdleTimeout() const;     // seconds
  uint32_t GetMaxConnections() const;
  uint32_t GetMaxConnsPerIp() const;
  uint32_t GetMaxDownloadSpeed() const;
  uint32_t GetMaxUploadSpeed() const;
  uint64_t GetMaxUploadFileSize() const;
  uint32_t GetMaxFtpCmdLength() const;
  uint64_t GetDiskQuota() const;  // 0 when the quota is off
  uint64_t GetInitialCredit() const;
  bool IsRatioEnabled() const;
  int GetCountMethod() const;
  bool ShowHiddenFiles() const;
  bool DeletePartialFile() const;
  bool ResolveLinkFiles() const;

  // --- Decisions along the chain (account, then its group) ----------------

  // True when any account of the chain grants |right| (a CDirAccess bit) for
  // the real |path|: a group may grant what the user's own list refuses.
  bool CheckAccessForTesting(uint32_t right, std::string_view path) const;
  // True when some right of the chain reaches the existing entry |path|,
  // links followed: L on the entry itself, or any other right in the
  // directory that holds it. What no right reaches lies outside every
  // folder of the account, and the file commands treat it as missing.
  bool Reaches(std::string_view path) const;
  // The same two decisions for a path already resolved (real_path.h),
  // judged on that very text and not resolved again: what a command then
  // acts on through platform/files/resolved_access.h is what was judged,
  // even when the disk changes in between.
  bool CheckResolvedAccess(uint32_t right, const std::string& resolved) const;
  bool ReachesResolved(const std::string& resolved) const;
  // |address| in network byte order. The first matching rule of the account
  // decides; with none, deny_nomatch refuses, else the group is asked; at
  // the end of the chain the address is allowed.
  bool IsIpAllowed(uint32_t address) const;
  // The same walk over the upload patterns, allow_nomatch off refusing.
  bool IsUploadAllowed(std::string_view fileName) const;
  // Whether |command| (upper-cased) does not count as activity; the
  // account's own idle rules.
  bool IsIdleCommand(std::string_view command) const;
  // Append the links, or the configured and then the derived virtual
  // directories, of the account and then of its group.
  void CollectVirtualLinks(std::vector<CVLinkItem>& links) const;
  void CollectVirtualDirs(std::vector<CVDirItem>& dirs) const;

  // The credit earned by |count| uploaded bytes or files:
  // downloadratio x count / uploadratio in 64 bits; 0 for an upload ratio of 0.
  uint64_t CalcCredit(uint64_t count) const;
  // True when expiry is on and |localNow| is at or after the expiry time.
  bool IsExpired(const DateTime& localNow) const;

  // The server macros of the owner, then the statistics macros, then every
  // "$(USER)" replaced by the name.
  std::string ExpandMacros(std::string_view text) const;
  // The welcome text through ExpandMacros; empty when there is none.
  std::string GetWelcomeText() const;

 private:
  // Whether some account of the chain grants |right| in the resolved
  // |directory| (CDirAccess::CheckDirectoryRight).
  bool CheckDirectoryRight(uint32_t right, const std::string& directory) const;
  struct Link {
    std::shared_ptr<const CUserSettings> settings;
    const CUserConf* group;
  };
  // The settings and the group, copied under one read hold.
  Link Current() const;
  void Publish(std::shared_ptr<const CUserSettings> settings);

  const CServerConf* const owner_;
  mutable CRWLock lock_;
  std::string name_;                                // guarded by lock_
  CUserConf* group_;                                // guarded by lock_
  std::shared_ptr<const CUserSettings> settings_;  // guarded by lock_
  // zorad.xml's element of name_ and settings_, once composed; guarded by
  // lock_.
  mutable std::shared_ptr<const std::string> element_;
  std::shared_ptr<CUserStat> stat_;  // set before the account is shared
};

}  // namespace ZORAD
