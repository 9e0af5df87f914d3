#pragma once

// CUserRegistry: the users and groups of the server, two ordered lists of
// owned CUserConf, read from and written to the <users> element of
// zorad.xml, and the operations through which the automation interface
// reads, changes, adds, renames, moves and deletes accounts. CServerConf
// holds one and guards it with its registry lock.
//
//   <users>\r\n<nogroup>\r\n
//   <user name="...">...</user>\r\n          every user without a group
//   </nogroup>\r\n
//   <group name="...">\r\n                    every group, in list order:
//   <user name="...">...</user>\r\n          its own settings (and name),
//   <user name="...">...</user>\r\n          then each of its users
//   </group>\r\n
//   </users>\r\n
//
// Reading walks by position and checks no names: the first child is the
// users without a group (it must exist, it may be empty); every later child
// is a group, whose first child (it must exist) gives the group's settings
// and name, and whose later children are its users.
//
// Names compare exactly, with case. Users and groups have separate name
// spaces. Two accounts of one name may exist (a document may hold them);
// every lookup finds the first in list order. Lists keep document order;
// additions go to the end; removals keep the order of the rest; saving and
// reading back gives the users in their written order (ungrouped first,
// then group by group).
//
// Changes (config_draft.h): each operation that changes an account drafts
// the change, has it written (its ConfigWriter), and makes it only once it
// is written; without a writer it is made at once. So a change that cannot
// be saved is not made, and the writer composes only the account that
// changes. An addition, a rename or a move is made after its write: until
// then the engine runs as before. A deletion takes the account out first
// (no login finds it while the document is written) and puts it back where
// it was when the write fails. A refused change (an unknown account, a name
// taken) changes nothing and writes the documents as they stand, as the
// automation interface always has. Changes come one at a time (the owner's
// change lock): what a draft was made from stays until it is made.
//
// Locking (the registry lock belongs to CServerConf and also guards its
// settings; it is not recursive):
//  - Lookups, reading and writing the element, and the statistics entries
//    take no lock: callers hold the registry lock (read for lookups and
//    saving, write for replacing) or run at start-up.
//  - The automation operations take it themselves: read for reading an
//    account, changing its settings or statistics and moving it; write for
//    adding, deleting and renaming (so a name's uniqueness cannot be raced).
//    A change of one account also takes that account's own writer hold.
//  - No lock is held while a writer runs (it takes the read hold to
//    compose).
//  - Accounts removed from the lists are destroyed after the lock is
//    released. An account pointer handed out stays valid while the caller
//    holds the registry lock; a session keeps its user beyond that because
//    a user with open logins is never deleted, which requires that the
//    login be counted (CUserStat::OnLogin) before the registry hold taken to
//    find the user is released.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/rw_lock.h"
#include "engine/base/xml_util.h"
#include "engine/config/config_draft.h"
#include "engine/config/user_conf.h"

namespace ZORAD {

class CServerConf;

// An account removed because its expiry time had passed: its name and that
// time as the document wrote it.
struct CExpiredAccount {
  std::string name;
  std::string expiry;
};

class CUserRegistry {
 public:
  // The accounts of one <users> element, groups' pointers set.
  struct Accounts {
    std::vector<std::unique_ptr<CUserConf>> users;
    std::vector<std::unique_ptr<CUserConf>> groups;
  };

  // |owner| is handed to every account (server macros); |lock| is the
  // registry lock of the owner.
  CUserRegistry(const CServerConf* owner, CRWLock& lock);
  ~CUserRegistry();
  CUserRegistry(const CUserRegistry&) = delete;
  CUserRegistry& operator=(const CUserRegistry&) = delete;

  // --- Lookups (the caller holds the registry lock) ------------------------

  // The first account of that exact name, or null.
  CUserConf* FindUser(const std::string& name) const;
  CUserConf* FindGroup(const std::string& name) const;
  // True when no user has |group|.
  bool IsGroupEmpty(const CUserConf* group) const;
  size_t UserCountForTesting() const { return users_.size(); }
  size_t GroupCountForTesting() const { return groups_.size(); }

  // --- The <users> element ---------------------------------------------------

  // Reads a <users> element into new accounts without touching the
  // registry. Throws CException when <nogroup> is missing or a group
  // element has no child, and passes on the exceptions of the readers.
  // Each account through |elements|.
  Accounts ReadUsers(const XmlNode& users, const XmlElements& elements = SameElement) const;
  // Appends the accounts of a <users> element (read completely first, so a
  // refused element adds nothing). Writer hold or start-up.
  void LoadUsersForTesting(const XmlNode& users);
  // Makes |accounts| the registry; each user that has the name of a present
  // user takes over that user's statistics. Returns the accounts it held,
  // for the caller to destroy after releasing the writer hold.
  Accounts Replace(Accounts accounts);
  // The <users> element as the automation interface gives it. Read hold.
  std::string SaveUsers() const;
  // The accounts as they stand, taken under the read hold (names, groups
  // and settings versions: no text), for SaveUsers(Snapshot) to compose
  // after the hold.
  struct Snapshot {
    using Account = std::pair<std::string, std::shared_ptr<const CUserSettings>>;
    struct Group {
      Account own;
      std::vector<Account> members;
    };
    std::vector<Account> ungrouped;
    std::vector<Group> groups;
  };
  Snapshot TakeSnapshot() const;
  // The <users> element of |accounts| appended to |out|.
  static void AppendUsers(std::string& out, const Snapshot& accounts);
  // The <users> element of zorad.xml as |draft| would make it, appended to
  // |out|: each account as its document element (user_conf.h), the drafted
  // one as drafted. Read hold.
  // Each account's element is kept by |out|, not copied.
  void AppendDocumentUsers(platform::xml::JoinedText& out, const CAccountDraft& draft) const;

  // --- zoradstat.xml ----------------------------------------------------------

  // Every user's statistics entry, in user-list order (groups have none),
  // appended to |out|. Read hold. With |draft|, the entries as it would
  // make them: a renamed
  // user's entry also under its new name, or one counter set (kOnly).
  void AppendUserStats(platform::xml::JoinedText& out, const CConfigDraft* draft = nullptr) const;
  // For every user, the first child of |users| (the <users> element of the
  // statistics document) whose name attribute equals the user's name is
  // read into its statistics; a user without one keeps zero statistics, an
  // entry without a user is ignored. Start-up. Throws CException for an
  // entry with fewer than 17 children. Each entry through |elements|, in
  // the document's order (one entry's element at a time).
  void LoadUserStats(const XmlNode& users, const XmlElements& elements = SameElement);
  // What zoradstat.xml may hold besides the users' entries: the entries
  // of names no user has now (read so, or left by a user deleted or
  // renamed since), which AddUser writes the document again for. The
  // generation a statistics text is composed at (under the read hold),
  // and, once that text is written, EntriesSaved with it: it holds none
  // of the entries left before. Any thread.
  uint64_t EntriesGeneration() const;
  void EntriesSaved(uint64_t generation) const;
  bool MayHoldEntryOf(const std::string& name) const;

  // --- Automation operations (they take the registry lock) ------------------

  // The account's element; the empty text when there is no such account.
  std::string GetUserConfig(const std::string& name) const;
  std::string GetGroupConfig(const std::string& name) const;
  // Replaces the account's settings (CUserConf::LoadFromXML); false when
  // there is no such account or the element is refused.
  bool SetUserConfig(const std::string& name, const XmlNode& user, const ConfigWriter& write = {});
  bool SetGroupConfig(const std::string& name, const XmlNode& user, const ConfigWriter& write = {});
  // Sets "currentquota" or "currentcredit" of the user's statistics
  // (zoradstat.xml only).
  bool ChangeUserStat(const std::string& name, const std::string& item, uint64_t value,
                      const ConfigWriter& write = {});
  // Stores |stored| as the user's password; false, with nothing written,
  // when there is no such user or it may not change its password.
  bool ChangeUserPassword(const std::string& name, const std::string& stored, const ConfigWriter& write = {});
  // The user's 14 statistics numbers; false (|out| untouched) without user.
  bool GetUserStat(const std::string& name, std::vector<uint32_t>& out) const;
  // A name an account may be given: not empty, and a name or path text
  // (name_and_path_text.h): what a document can hold and a client can type.
  static bool IsValidAccountName(std::string_view name);
  // False when |renamed| is not a valid name, an account is already named
  // |renamed| (|current| itself included) or none is named |current|.
  bool ChangeUserName(const std::string& current, const std::string& renamed, const ConfigWriter& write = {});
  bool ChangeGroupName(const std::string& current, const std::string& renamed, const ConfigWriter& write = {});
  // Moves the user into |group|, or out of any group when |group| is empty.
  // False when there is no such user, or |group| is not empty and names no
  // group.
  bool ChangeUserGroup(const std::string& user, const std::string& group, const ConfigWriter& write = {});
  // A new user |name| in |group| (none when empty) with the settings of
  // |user| (whatever name it carries). False when the name is not valid, a
  // user of that name exists, the group is unknown, or the element is
  // refused.
  bool AddUser(const std::string& name, const std::string& group, const XmlNode& user,
               const ConfigWriter& write = {});
  bool AddGroup(const std::string& name, const XmlNode& user, const ConfigWriter& write = {});
  // True when there is no such user afterwards: false for a user with open
  // logins, which stays.
  bool DeleteUser(const std::string& name, const ConfigWriter& write = {});
  // True when there is no such group afterwards: false for a group that
  // still has a user, which stays.
  bool DeleteGroup(const std::string& name, const ConfigWriter& write = {});
  // Removes every user whose account has expired at |localNow| (groups are
  // never removed here); what was removed, in list order. Start-up.
  std::vector<CExpiredAccount> DeleteExpiredUsers(const DateTime& localNow);

 private:
  using AccountList = std::vector<std::unique_ptr<CUserConf>>;
  // Each name's first account in list order, and how many have it: one
  // change of a name is one entry, whatever the number of accounts.
  struct Named {
    CUserConf* first = nullptr;
    size_t count = 0;
  };
  using NameIndex = std::unordered_map<std::string, Named>;

  static CUserConf* Find(const NameIndex& index, const std::string& name);
  static NameIndex BuildIndex(const AccountList& accounts);
  // |account|, in |list| under |name|, enters |index| (writer hold).
  static void Index(NameIndex& index, const AccountList& list, CUserConf* account, const std::string& name);
  // |account|, no longer in |list| or no longer named |name|, leaves it.
  static void Unindex(NameIndex& index, const AccountList& list, const CUserConf* account, const std::string& name);
  // Rebuilt after the lists are replaced (writer hold).
  void Reindex();
  std::unique_ptr<CUserConf> NewAccount(CUserConf* group) const;
  // An account made, and the element it is to read.
  struct Placed {
    CUserConf* account;
    XmlAccount element;
  };
  // Makes the group of |group| and its users into |into|, each placed with
  // its element.
  void PlaceGroup(const XmlNode& group, Accounts& into, std::vector<Placed>& placed,
                  const XmlElements& elements) const;
  // Each account reads its element, side by side on the processors when
  // there are many.
  static void ReadAccounts(const std::vector<Placed>& placed);
  // Takes |account| out of |list| and hands it over, with where it stood.
  static std::unique_ptr<CUserConf> Remove(AccountList& list, const CUserConf* account, size_t& at);
  // The shared steps of the operations on users and on groups.
  bool SetAccountConfig(bool group, const std::string& name, const XmlNode& element, const ConfigWriter& write);
  bool ChangeAccountName(bool group, const std::string& current, const std::string& renamed,
                         const ConfigWriter& write);
  bool DeleteAccount(bool group, const std::string& name, const ConfigWriter& write);
  AccountList& List(bool group) { return group ? groups_ : users_; }
  NameIndex& IndexOf(bool group) { return group ? groupIndex_ : userIndex_; }
  CUserConf* FindAccount(bool group, const std::string& name) const { return group ? FindGroup(name) : FindUser(name); }

  // |name|'s entry may stand in zoradstat.xml without a user.
  void LeftEntryOf(const std::string& name);

  const CServerConf* const owner_;
  CRWLock& lock_;
  // Names of entries left without a user, each with the generation it was
  // left at (a leaf lock of its own).
  mutable std::mutex entriesMutex_;
  mutable std::unordered_map<std::string, uint64_t> entriesLeft_;
  uint64_t entriesGeneration_ = 0;
  AccountList users_;
  AccountList groups_;
  // The first account of each name, in list order.
  NameIndex userIndex_;
  NameIndex groupIndex_;
};

}  // namespace ZORAD
