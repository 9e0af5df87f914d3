#include "engine/config/user_registry.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "engine/config/name_and_path_text.h"
#include "engine/state/counter_pair.h"

namespace ZORAD {
namespace {

// The account lists hold elements only: a comment or processing
// instruction among them is not an account.
XmlNode FirstElement(const XmlNode& parent) {
  XmlNode node = parent.FirstChild();
  while (node && node.Kind() != platform::xml::NodeKind::kElement) node = node.NextSibling();
  return node;
}

XmlNode NextElement(const XmlNode& node) {
  XmlNode next = node.NextSibling();
  while (next && next.Kind() != platform::xml::NodeKind::kElement) next = next.NextSibling();
  return next;
}

}  // namespace

CUserRegistry::CUserRegistry(const CServerConf* owner, CRWLock& lock) : owner_(owner), lock_(lock) {}

CUserRegistry::~CUserRegistry() {
  // Users first: they point at groups.
  users_.clear();
  groups_.clear();
}

// ---- Lookups -------------------------------------------------------------------

CUserConf* CUserRegistry::FindUser(const std::string& name) const { return Find(userIndex_, name); }

CUserConf* CUserRegistry::FindGroup(const std::string& name) const { return Find(groupIndex_, name); }

bool CUserRegistry::IsGroupEmpty(const CUserConf* group) const {
  return std::none_of(users_.begin(), users_.end(),
                      [group](const auto& user) { return user->GetGroup() == group; });
}

// ---- The <users> element ---------------------------------------------------------

CUserRegistry::Accounts CUserRegistry::ReadUsers(const XmlNode& users) const {
  const XmlNode nogroup = FirstElement(users);
  if (!nogroup) throw CException();
  Accounts accounts;
  for (XmlNode element = FirstElement(nogroup); element; element = NextElement(element)) {
    accounts.users.push_back(NewAccount(nullptr));
    accounts.users.back()->Load(element);
  }
  for (XmlNode group = NextElement(nogroup); group; group = NextElement(group)) {
    ReadGroup(group, accounts);
  }
  return accounts;
}

void CUserRegistry::ReadGroup(const XmlNode& group, Accounts& into) const {
  const XmlNode own = FirstElement(group);
  if (!own) throw CException();
  into.groups.push_back(NewAccount(nullptr));
  CUserConf* account = into.groups.back().get();
  account->Load(own);
  for (XmlNode element = NextElement(own); element; element = NextElement(element)) {
    into.users.push_back(NewAccount(account));
    into.users.back()->Load(element);
  }
}

void CUserRegistry::LoadUsersForTesting(const XmlNode& users) {
  Accounts read = ReadUsers(users);
  for (auto& user : read.users) users_.push_back(std::move(user));
  for (auto& group : read.groups) groups_.push_back(std::move(group));
  Reindex();
}

CUserRegistry::Accounts CUserRegistry::Replace(Accounts accounts) {
  // A user that keeps its name keeps its statistics: reading zorad.xml again
  // when the server starts must not lose them.
  std::unordered_map<std::string, const CUserConf*> present;
  for (const auto& user : users_) present.emplace(user->GetName(), user.get());
  for (auto& user : accounts.users) {
    auto found = present.find(user->GetName());
    if (found == present.end()) continue;
    user->ShareStatistics(*found->second);
    present.erase(found);
  }
  Accounts previous{std::move(users_), std::move(groups_)};
  users_ = std::move(accounts.users);
  groups_ = std::move(accounts.groups);
  Reindex();
  return previous;
}

std::string CUserRegistry::SaveUsers() const {
  std::string xml;
  AppendUsers(xml, TakeSnapshot());
  return xml;
}

CUserRegistry::Snapshot CUserRegistry::TakeSnapshot() const {
  Snapshot accounts;
  std::unordered_map<const CUserConf*, size_t> groupAt;
  accounts.groups.reserve(groups_.size());
  for (const auto& group : groups_) {
    groupAt.emplace(group.get(), accounts.groups.size());
    accounts.groups.push_back({group->NameAndSettings(), {}});
  }
  accounts.ungrouped.reserve(users_.size());
  for (const auto& user : users_) {
    const CUserConf* group = user->GetGroup();
    auto found = group != nullptr ? groupAt.find(group) : groupAt.end();
    (found != groupAt.end() ? accounts.groups[found->second].members : accounts.ungrouped)
        .push_back(user->NameAndSettings());
  }
  return accounts;
}

void CUserRegistry::AppendUsers(std::string& xml, const Snapshot& accounts) {
  // Composed into one text grown rarely: a whole site's element runs to
  // megabytes.
  const size_t count = accounts.ungrouped.size() + accounts.groups.size() +
                       std::accumulate(accounts.groups.begin(), accounts.groups.end(), size_t{0},
                                       [](size_t sum, const Snapshot::Group& group) { return sum + group.members.size(); });
  xml.reserve(xml.size() + 64 + count * 2304);
  xml += "<users>\r\n<nogroup>\r\n";
  for (const auto& [name, settings] : accounts.ungrouped) CUserConf::AppendElement(xml, name, *settings);
  xml += "</nogroup>\r\n";
  for (const Snapshot::Group& group : accounts.groups) {
    xml += "<group name=\"";
    xml += EngineUtil::XmlEscapeAttribute(group.own.first);
    xml += "\">\r\n";
    CUserConf::AppendElement(xml, group.own.first, *group.own.second);
    for (const auto& [name, settings] : group.members) CUserConf::AppendElement(xml, name, *settings);
    xml += "</group>\r\n";
  }
  xml += "</users>\r\n";
}

void CUserRegistry::AppendDocumentUsers(std::string& xml, const CAccountDraft& draft) const {
  using Kind = CAccountDraft::Kind;
  // Every account's element as it stands (or as drafted), each users'
  // group, then the text in one piece.
  struct Placed {
    std::shared_ptr<const std::string> kept;
    const std::string* drafted = nullptr;
    const std::string& Text() const { return drafted != nullptr ? *drafted : *kept; }
  };
  auto place = [&draft](const CUserConf& account) {
    Placed placed;
    if (draft.kind == Kind::kReplaced && draft.account == &account) {
      placed.drafted = &draft.element;
    } else {
      placed.kept = account.DocumentElement();
    }
    return placed;
  };
  auto groupOf = [&draft](const CUserConf& user) {
    return draft.kind == Kind::kReplaced && draft.account == &user ? draft.group : user.GetGroup();
  };

  std::vector<Placed> ungrouped;
  std::unordered_map<const CUserConf*, std::vector<Placed>> members;
  size_t size = 64;
  for (const auto& user : users_) {
    Placed placed = place(*user);
    size += placed.Text().size();
    if (const CUserConf* group = groupOf(*user)) {
      members[group].push_back(std::move(placed));
    } else {
      ungrouped.push_back(std::move(placed));
    }
  }
  if (draft.kind == Kind::kAddedUser) {
    Placed added;
    added.drafted = &draft.element;
    size += draft.element.size();
    (draft.group != nullptr ? members[draft.group] : ungrouped).push_back(added);
  }
  struct Group {
    std::string name;
    const CUserConf* account;
    Placed own;
  };
  std::vector<Group> groups;
  groups.reserve(groups_.size() + 1);
  for (const auto& group : groups_) {
    const bool renamed = draft.kind == Kind::kReplaced && draft.account == group.get();
    groups.push_back({renamed ? draft.name : group->GetName(), group.get(), place(*group)});
  }
  if (draft.kind == Kind::kAddedGroup) {
    Placed own;
    own.drafted = &draft.element;
    groups.push_back({draft.name, nullptr, own});
  }
  for (const Group& group : groups) size += group.own.Text().size() + group.name.size() + 32;

  xml.reserve(xml.size() + size);
  xml += "<users>\r\n<nogroup>\r\n";
  for (const Placed& user : ungrouped) xml += user.Text();
  xml += "</nogroup>\r\n";
  for (const Group& group : groups) {
    xml += "<group name=\"";
    xml += EngineUtil::XmlEscapeAttribute(group.name);
    xml += "\">\r\n";
    xml += group.own.Text();
    if (auto found = members.find(group.account); group.account != nullptr && found != members.end()) {
      for (const Placed& user : found->second) xml += user.Text();
    }
    xml += "</group>\r\n";
  }
  xml += "</users>\r\n";
}

// ---- zoradstat.xml -----------------------------------------------------------------

void CUserRegistry::AppendUserStats(std::string& xml, const CConfigDraft* draft) const {
  const bool drafts = draft != nullptr && (draft->statistics == StatisticsDraft::kRenamed ||
                                           draft->statistics == StatisticsDraft::kOnly);
  const CUserConf* drafted = drafts ? draft->account.account : nullptr;
  for (const auto& user : users_) {
    if (user.get() != drafted) {
      xml += user->SaveStat();
    } else if (draft->statistics == StatisticsDraft::kRenamed) {
      xml += user->SaveStat();
      xml += user->SaveStat(draft->account.name);
    } else {
      xml += user->SaveStat(user->GetName(), draft->item, draft->value);
    }
  }
}

void CUserRegistry::LoadUserStats(const XmlNode& users) {
  // The first entry of each name, found in one pass over the entries.
  std::unordered_map<std::string, XmlNode> entries;
  for (XmlNode entry = users.FirstChild(); entry; entry = entry.NextSibling()) {
    std::string name;
    XmlUtil::GetAttribute(entry, "name", name);
    entries.emplace(std::move(name), entry);
  }
  for (const auto& user : users_) {
    if (auto found = entries.find(user->GetName()); found != entries.end()) {
      user->LoadStat(found->second);
    }
  }
}

// ---- Automation operations -------------------------------------------------------------

std::string CUserRegistry::GetUserConfig(const std::string& name) const {
  CReadLock hold(lock_);
  const CUserConf* user = FindUser(name);
  return user != nullptr ? user->Save() : std::string();
}

std::string CUserRegistry::GetGroupConfig(const std::string& name) const {
  CReadLock hold(lock_);
  const CUserConf* group = FindGroup(name);
  return group != nullptr ? group->Save() : std::string();
}

namespace {

// True when the change may be made: written, or nothing to write it to.
bool Written(const ConfigWriter& write, const CConfigDraft& draft) { return !write || write(draft); }

// A refused change writes the documents as they stand; its answer is false
// whatever the write answers.
bool Refused(const ConfigWriter& write, StatisticsDraft statistics) {
  if (write) {
    CConfigDraft unchanged;
    unchanged.statistics = statistics == StatisticsDraft::kRenamed ? StatisticsDraft::kAfter : statistics;
    write(unchanged);
  }
  return false;
}

}  // namespace

bool CUserRegistry::SetUserConfig(const std::string& name, const XmlNode& user, const ConfigWriter& write) {
  return SetAccountConfig(false, name, user, write);
}

bool CUserRegistry::SetGroupConfig(const std::string& name, const XmlNode& user, const ConfigWriter& write) {
  return SetAccountConfig(true, name, user, write);
}

bool CUserRegistry::SetAccountConfig(bool group, const std::string& name, const XmlNode& element,
                                     const ConfigWriter& write) {
  // Read (files and paths included) before the registry is locked.
  std::shared_ptr<const CUserSettings> settings = CUserConf::ReadNewSettings(element);
  CConfigDraft draft;
  CUserConf* account = nullptr;
  const bool drafted = [&] {
    CReadLock hold(lock_);
    account = FindAccount(group, name);
    if (account == nullptr || !settings) return false;
    draft.account = {CAccountDraft::Kind::kReplaced, account, name, account->DraftElement(*settings),
                     account->GetGroup()};
    return true;
  }();
  if (!drafted) return Refused(write, StatisticsDraft::kUntouched);
  if (!Written(write, draft)) return false;
  CReadLock hold(lock_);
  account->Publish(std::move(settings), std::move(draft.account.element));
  return true;
}

bool CUserRegistry::ChangeUserStat(const std::string& name, const std::string& item, uint64_t value,
                                   const ConfigWriter& write) {
  CConfigDraft draft;
  draft.statistics = StatisticsDraft::kOnly;
  CUserConf* user = nullptr;
  {
    CReadLock hold(lock_);
    user = FindUser(name);
  }
  if (user == nullptr || !CUserStat::IsItem(item)) return Refused(write, StatisticsDraft::kOnly);
  draft.account.account = user;
  draft.item = item;
  draft.value = value;
  if (!Written(write, draft)) return false;
  CReadLock hold(lock_);
  return user->SetStatItem(item, LowWord(value), HighWord(value));
}

bool CUserRegistry::ChangeUserPassword(const std::string& name, const std::string& stored,
                                       const ConfigWriter& write) {
  CConfigDraft draft;
  CUserConf* user = nullptr;
  std::shared_ptr<const CUserSettings> settings;
  {
    CReadLock hold(lock_);
    user = FindUser(name);
    if (user == nullptr) return false;
    settings = user->WithChangedPassword(stored);
    if (!settings) return false;
    draft.account = {CAccountDraft::Kind::kReplaced, user, name, user->DraftElement(*settings), user->GetGroup()};
  }
  if (!Written(write, draft)) return false;
  CReadLock hold(lock_);
  user->Publish(std::move(settings), std::move(draft.account.element));
  return true;
}

bool CUserRegistry::GetUserStat(const std::string& name, std::vector<uint32_t>& out) const {
  CReadLock hold(lock_);
  const CUserConf* user = FindUser(name);
  if (user == nullptr) return false;
  out = user->Stat().GetUserStat();
  return true;
}

bool CUserRegistry::IsValidAccountName(std::string_view name) { return !name.empty() && platform::text::IsNameOrPathText(name); }

bool CUserRegistry::ChangeUserName(const std::string& current, const std::string& renamed,
                                   const ConfigWriter& write) {
  return ChangeAccountName(false, current, renamed, write);
}

bool CUserRegistry::ChangeGroupName(const std::string& current, const std::string& renamed,
                                    const ConfigWriter& write) {
  return ChangeAccountName(true, current, renamed, write);
}

bool CUserRegistry::ChangeAccountName(bool group, const std::string& current, const std::string& renamed,
                                      const ConfigWriter& write) {
  // A user's statistics entry goes with its name.
  const StatisticsDraft statistics = group ? StatisticsDraft::kUntouched : StatisticsDraft::kRenamed;
  if (!IsValidAccountName(renamed)) return Refused(write, statistics);
  CConfigDraft draft;
  draft.statistics = statistics;
  CUserConf* account = nullptr;
  const bool drafted = [&] {
    CReadLock hold(lock_);
    account = FindAccount(group, current);
    if (FindAccount(group, renamed) != nullptr || account == nullptr) return false;
    draft.account = {CAccountDraft::Kind::kReplaced, account, renamed, account->DraftRenamed(renamed),
                     account->GetGroup()};
    return true;
  }();
  if (!drafted) return Refused(write, statistics);
  if (!Written(write, draft)) return false;
  CWriteLock hold(lock_);
  NameIndex& index = IndexOf(group);
  Unindex(index, List(group), account, current);
  account->Rename(renamed, std::move(draft.account.element));
  Index(index, List(group), account, renamed);
  return true;
}

bool CUserRegistry::ChangeUserGroup(const std::string& user, const std::string& group, const ConfigWriter& write) {
  CConfigDraft draft;
  CUserConf* account = nullptr;
  CUserConf* target = nullptr;
  const bool drafted = [&] {
    CReadLock hold(lock_);
    if (!group.empty()) target = FindGroup(group);
    account = FindUser(user);
    if (account == nullptr || (!group.empty() && target == nullptr)) return false;
    draft.account = {CAccountDraft::Kind::kReplaced, account, user, *account->DocumentElement(), target};
    return true;
  }();
  if (!drafted) return Refused(write, StatisticsDraft::kUntouched);
  if (!Written(write, draft)) return false;
  CReadLock hold(lock_);
  return account->SetGroup(target);
}

bool CUserRegistry::AddUser(const std::string& name, const std::string& group, const XmlNode& user,
                            const ConfigWriter& write) {
  if (!IsValidAccountName(name)) return Refused(write, StatisticsDraft::kAfter);
  // Read (files and paths included) before the registry is locked.
  std::unique_ptr<CUserConf> account = NewAccount(nullptr);
  if (!account->LoadFromXML(user)) return Refused(write, StatisticsDraft::kAfter);
  account->SetName(name);
  CConfigDraft draft;
  draft.statistics = StatisticsDraft::kAfter;
  const bool drafted = [&] {
    CReadLock hold(lock_);
    CUserConf* parent = group.empty() ? nullptr : FindGroup(group);
    if (FindUser(name) != nullptr || (!group.empty() && parent == nullptr)) return false;
    account->SetGroup(parent);
    draft.account = {CAccountDraft::Kind::kAddedUser, account.get(), name, *account->DocumentElement(), parent};
    return true;
  }();
  if (!drafted) return Refused(write, StatisticsDraft::kAfter);
  if (!Written(write, draft)) return false;
  CWriteLock hold(lock_);
  users_.push_back(std::move(account));
  Index(userIndex_, users_, users_.back().get(), name);
  return true;
}

bool CUserRegistry::AddGroup(const std::string& name, const XmlNode& user, const ConfigWriter& write) {
  if (!IsValidAccountName(name)) return Refused(write, StatisticsDraft::kUntouched);
  std::unique_ptr<CUserConf> account = NewAccount(nullptr);
  if (!account->LoadFromXML(user)) return Refused(write, StatisticsDraft::kUntouched);
  account->SetName(name);
  CConfigDraft draft;
  const bool drafted = [&] {
    CReadLock hold(lock_);
    if (FindGroup(name) != nullptr) return false;
    draft.account = {CAccountDraft::Kind::kAddedGroup, account.get(), name, *account->DocumentElement(), nullptr};
    return true;
  }();
  if (!drafted) return Refused(write, StatisticsDraft::kUntouched);
  if (!Written(write, draft)) return false;
  CWriteLock hold(lock_);
  groups_.push_back(std::move(account));
  Index(groupIndex_, groups_, groups_.back().get(), name);
  return true;
}

bool CUserRegistry::DeleteUser(const std::string& name, const ConfigWriter& write) {
  return DeleteAccount(false, name, write);
}

bool CUserRegistry::DeleteGroup(const std::string& name, const ConfigWriter& write) {
  return DeleteAccount(true, name, write);
}

bool CUserRegistry::DeleteAccount(bool group, const std::string& name, const ConfigWriter& write) {
  CConfigDraft draft;
  draft.statistics = group ? StatisticsDraft::kUntouched : StatisticsDraft::kAfter;
  std::unique_ptr<CUserConf> removed;  // destroyed after the hold ends
  size_t at = 0;
  bool stays = false;
  {
    CWriteLock hold(lock_);
    if (CUserConf* account = FindAccount(group, name)) {
      // A logged-in user, or a group that still has one, stays.
      stays = group ? !IsGroupEmpty(account) : account->HasConnections();
      if (!stays) {
        // Out before the write: no login finds it while the document goes.
        removed = Remove(List(group), account, at);
        Unindex(IndexOf(group), List(group), account, name);
      }
    }
  }
  if (stays) return Refused(write, draft.statistics);
  if (!removed) {
    // Gone already: nothing changes, and the documents are written as they
    // stand.
    if (write) write(draft);
    return true;
  }
  if (Written(write, draft)) return true;
  // Not written: back where it was.
  CWriteLock hold(lock_);
  AccountList& list = List(group);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(removed));
  Index(IndexOf(group), list, list[at].get(), name);
  return false;
}

std::vector<CExpiredAccount> CUserRegistry::DeleteExpiredUsers(const DateTime& localNow) {
  AccountList removed;  // destroyed after the hold ends
  std::vector<CExpiredAccount> told;
  CWriteLock hold(lock_);
  AccountList kept;
  kept.reserve(users_.size());
  for (auto& user : users_) {
    const bool expired = user->IsExpired(localNow);
    if (expired) told.push_back({user->GetName(), user->Settings()->autoDelete.GetTimeText()});
    (expired ? removed : kept).push_back(std::move(user));
  }
  users_ = std::move(kept);
  Reindex();
  return told;
}

// ---- Internals ----------------------------------------------------------------------

CUserConf* CUserRegistry::Find(const NameIndex& index, const std::string& name) {
  auto found = index.find(name);
  return found != index.end() ? found->second.first : nullptr;
}

CUserRegistry::NameIndex CUserRegistry::BuildIndex(const AccountList& accounts) {
  NameIndex index;
  index.reserve(accounts.size());
  for (const auto& account : accounts) {
    Named& named = index[account->GetName()];
    if (named.first == nullptr) named.first = account.get();
    ++named.count;
  }
  return index;
}

namespace {

// The first account of |list| named |name| (two accounts of one name come
// only from a document written so: rare, and then the list is walked).
template <typename List>
CUserConf* FirstNamed(const List& list, const std::string& name) {
  for (const auto& account : list)
    if (account->GetName() == name) return account.get();
  return nullptr;
}

}  // namespace

void CUserRegistry::Index(NameIndex& index, const AccountList& list, CUserConf* account, const std::string& name) {
  Named& named = index[name];
  ++named.count;
  named.first = named.count == 1 ? account : FirstNamed(list, name);
}

void CUserRegistry::Unindex(NameIndex& index, const AccountList& list, const CUserConf* account,
                            const std::string& name) {
  auto found = index.find(name);
  if (found == index.end()) return;
  if (--found->second.count == 0) {
    index.erase(found);
  } else if (found->second.first == account) {
    // The next of that name, in list order (|account| left it, or is
    // renamed already).
    found->second.first = nullptr;
    for (const auto& other : list)
      if (other.get() != account && other->GetName() == name) {
        found->second.first = other.get();
        break;
      }
  }
}

void CUserRegistry::Reindex() {
  userIndex_ = BuildIndex(users_);
  groupIndex_ = BuildIndex(groups_);
}

std::unique_ptr<CUserConf> CUserRegistry::NewAccount(CUserConf* group) const {
  return std::make_unique<CUserConf>(owner_, group);
}

std::unique_ptr<CUserConf> CUserRegistry::Remove(AccountList& list, const CUserConf* account, size_t& at) {
  auto found = std::find_if(list.begin(), list.end(),
                            [account](const auto& entry) { return entry.get() == account; });
  at = static_cast<size_t>(found - list.begin());
  std::unique_ptr<CUserConf> removed = std::move(*found);
  list.erase(found);
  return removed;
}

}  // namespace ZORAD
