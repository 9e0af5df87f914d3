#include "engine/config/user_registry.h"

#include <algorithm>
#include <utility>

#include "engine/base/object.h"
#include "engine/config/counter_pair.h"
#include "engine/config/engine_util.h"
#include "engine/config/name_and_path_text.h"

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

void CUserRegistry::LoadUsers(const XmlNode& users) {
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
  // Each group's users in user-list order, gathered in one pass.
  std::unordered_map<const CUserConf*, std::vector<const CUserConf*>> members;
  std::string xml = "<users>\r\n<nogroup>\r\n";
  for (const auto& user : users_) {
    if (const CUserConf* group = user->GetGroup()) {
      members[group].push_back(user.get());
    } else {
      xml += user->Save();
    }
  }
  xml += "</nogroup>\r\n";
  for (const auto& group : groups_) {
    xml += "<group name=\"" + EngineUtil::XmlEscapeAttribute(group->GetName()) + "\">\r\n";
    xml += group->Save();
    if (auto found = members.find(group.get()); found != members.end()) {
      for (const CUserConf* user : found->second) xml += user->Save();
    }
    xml += "</group>\r\n";
  }
  xml += "</users>\r\n";
  return xml;
}

void CUserRegistry::DeleteAllUsers() { Replace(Accounts{}); }

// ---- zoradstat.xml -----------------------------------------------------------------

std::string CUserRegistry::SaveUserStats() const {
  std::string xml;
  for (const auto& user : users_) xml += user->SaveStat();
  return xml;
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

bool CUserRegistry::SetUserConfig(const std::string& name, const XmlNode& user) {
  CReadLock hold(lock_);
  CUserConf* account = FindUser(name);
  return account != nullptr && account->LoadFromXML(user);
}

bool CUserRegistry::SetGroupConfig(const std::string& name, const XmlNode& user) {
  CReadLock hold(lock_);
  CUserConf* account = FindGroup(name);
  return account != nullptr && account->LoadFromXML(user);
}

bool CUserRegistry::ChangeUserStat(const std::string& name, const std::string& item, uint64_t value) {
  CReadLock hold(lock_);
  CUserConf* user = FindUser(name);
  return user != nullptr && user->SetStatItem(item, LowWord(value), HighWord(value));
}

bool CUserRegistry::GetUserStat(const std::string& name, std::vector<uint32_t>& out) const {
  CReadLock hold(lock_);
  const CUserConf* user = FindUser(name);
  if (user == nullptr) return false;
  out = user->Stat().GetUserStat();
  return true;
}

bool CUserRegistry::IsValidAccountName(std::string_view name) { return !name.empty() && platform::text::IsNameOrPathText(name); }

bool CUserRegistry::ChangeUserName(const std::string& current, const std::string& renamed) {
  if (!IsValidAccountName(renamed)) return false;
  CWriteLock hold(lock_);
  if (FindUser(renamed) != nullptr) return false;
  CUserConf* user = FindUser(current);
  if (user == nullptr) return false;
  user->SetName(renamed);
  Reindex();
  return true;
}

bool CUserRegistry::ChangeGroupName(const std::string& current, const std::string& renamed) {
  if (!IsValidAccountName(renamed)) return false;
  CWriteLock hold(lock_);
  if (FindGroup(renamed) != nullptr) return false;
  CUserConf* group = FindGroup(current);
  if (group == nullptr) return false;
  group->SetName(renamed);
  Reindex();
  return true;
}

bool CUserRegistry::ChangeUserGroup(const std::string& user, const std::string& group) {
  CReadLock hold(lock_);
  CUserConf* target = nullptr;
  if (!group.empty()) {
    target = FindGroup(group);
    if (target == nullptr) return false;
  }
  CUserConf* account = FindUser(user);
  return account != nullptr && account->SetGroup(target);
}

bool CUserRegistry::AddUser(const std::string& name, const std::string& group, const XmlNode& user) {
  if (!IsValidAccountName(name)) return false;
  // Read (files and paths included) before the registry is locked.
  std::unique_ptr<CUserConf> account = NewAccount(nullptr);
  if (!account->LoadFromXML(user)) return false;
  account->SetName(name);
  CWriteLock hold(lock_);
  if (FindUser(name) != nullptr) return false;
  if (!group.empty()) {
    CUserConf* parent = FindGroup(group);
    if (parent == nullptr) return false;
    account->SetGroup(parent);
  }
  users_.push_back(std::move(account));
  Reindex();
  return true;
}

bool CUserRegistry::AddGroup(const std::string& name, const XmlNode& user) {
  if (!IsValidAccountName(name)) return false;
  std::unique_ptr<CUserConf> account = NewAccount(nullptr);
  if (!account->LoadFromXML(user)) return false;
  account->SetName(name);
  CWriteLock hold(lock_);
  if (FindGroup(name) != nullptr) return false;
  groups_.push_back(std::move(account));
  Reindex();
  return true;
}

bool CUserRegistry::DeleteUser(const std::string& name) {
  std::unique_ptr<CUserConf> removed;  // destroyed after the hold ends
  CWriteLock hold(lock_);
  CUserConf* user = FindUser(name);
  if (user == nullptr) return true;
  if (user->HasConnections()) return false;
  removed = Remove(users_, user);
  Reindex();
  return true;
}

bool CUserRegistry::DeleteGroup(const std::string& name) {
  std::unique_ptr<CUserConf> removed;  // destroyed after the hold ends
  CWriteLock hold(lock_);
  CUserConf* group = FindGroup(name);
  if (group == nullptr) return true;
  if (!IsGroupEmpty(group)) return false;
  removed = Remove(groups_, group);
  Reindex();
  return true;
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
  return found != index.end() ? found->second : nullptr;
}

CUserRegistry::NameIndex CUserRegistry::BuildIndex(const AccountList& accounts) {
  NameIndex index;
  index.reserve(accounts.size());
  for (const auto& account : accounts) index.emplace(account->GetName(), account.get());
  return index;
}

void CUserRegistry::Reindex() {
  userIndex_ = BuildIndex(users_);
  groupIndex_ = BuildIndex(groups_);
}

std::unique_ptr<CUserConf> CUserRegistry::NewAccount(CUserConf* group) const {
  return std::make_unique<CUserConf>(owner_, group);
}

std::unique_ptr<CUserConf> CUserRegistry::Remove(AccountList& list, const CUserConf* account) {
  auto found = std::find_if(list.begin(), list.end(),
                            [account](const auto& entry) { return entry.get() == account; });
  std::unique_ptr<CUserConf> removed = std::move(*found);
  list.erase(found);
  return removed;
}

}  // namespace ZORAD
