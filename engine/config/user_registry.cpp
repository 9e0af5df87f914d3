#include "engine/config/user_registry.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "engine/base/parallel_for.h"
#include "engine/config/configured_path.h"
#include "engine/config/name_and_path_text.h"
#include "engine/state/counter_pair.h"
#include "platform/xml/joined_text.h"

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

CUserRegistry::Accounts CUserRegistry::ReadUsers(const XmlNode& users, const XmlElements& elements) const {
  const XmlNode nogroup = FirstElement(users);
  if (!nogroup) throw CException();
  // Every account is made first, in the document's order and with its
  // group, and each then reads its element on its own: a site of many
  // accounts is read on every processor (ReadAccounts).
  Accounts accounts;
  std::vector<Placed> placed;
  for (XmlNode element = FirstElement(nogroup); element; element = NextElement(element)) {
    accounts.users.push_back(NewAccount(nullptr));
    placed.push_back({accounts.users.back().get(), elements(element)});
  }
  for (XmlNode group = NextElement(nogroup); group; group = NextElement(group)) {
    PlaceGroup(group, accounts, placed, elements);
  }
  ReadAccounts(placed);
  return accounts;
}

void CUserRegistry::PlaceGroup(const XmlNode& group, Accounts& into, std::vector<Placed>& placed,
                               const XmlElements& elements) const {
  const XmlNode own = FirstElement(group);
  if (!own) throw CException();
  into.groups.push_back(NewAccount(nullptr));
  CUserConf* account = into.groups.back().get();
  placed.push_back({account, elements(own)});
  for (XmlNode element = NextElement(own); element; element = NextElement(element)) {
    into.users.push_back(NewAccount(account));
    placed.push_back({into.users.back().get(), elements(element)});
  }
}

void CUserRegistry::ReadAccounts(const std::vector<Placed>& placed) {
  // Each thread reads its accounts within a load of its own (its own memo
  // of the folders on the disk); what those loads refused is handed to the
  // load of the thread that reads the site, which tells it.
  std::mutex refusedMutex;
  std::vector<CPathRefusal> refused;
  struct Reader {
    explicit Reader(std::mutex& mutex, std::vector<CPathRefusal>& told) : mutex_(mutex), told_(told) {}
    ~Reader() {
      std::vector<CPathRefusal> mine = load.TakeRefusals();
      std::lock_guard<std::mutex> hold(mutex_);
      for (CPathRefusal& refusal : mine) told_.push_back(std::move(refusal));
    }
    CConfiguredPathLoad load;
    platform::xml::Document scratch;

   private:
    std::mutex& mutex_;
    std::vector<CPathRefusal>& told_;
  };
  ParallelFor(placed.size(), [&]() -> ParallelWorker {
    auto reader = std::make_shared<Reader>(refusedMutex, refused);
    return [reader, &placed](size_t i) {
      CUserConf& account = *placed[i].account;
      account.Load(placed[i].element.Read(reader->scratch));
      // Its text in zorad.xml, composed here beside the others, so that the
      // first change after a start composes no more than any other.
      try {
        (void)account.DocumentElement();
      } catch (const CException&) {
        // Told when a save needs it.
      }
    };
  });
  AdoptRefusals(std::move(refused));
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
  // The users read no more leave their entries behind.
  for (const auto& [name, user] : present) LeftEntryOf(name);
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
  // What the element holds, in order: each account's element, composed
  // side by side on the processors (a site of a hundred thousand accounts
  // runs to some 200 MB), and the group tags between them.
  struct Item {
    const Snapshot::Account* account = nullptr;
    std::string markup;  // when there is no account
  };
  std::vector<Item> items;
  items.reserve(accounts.ungrouped.size() + accounts.groups.size() * 3 + 4);
  items.push_back({nullptr, "<users>\r\n<nogroup>\r\n"});
  for (const Snapshot::Account& user : accounts.ungrouped) items.push_back({&user, {}});
  items.push_back({nullptr, "</nogroup>\r\n"});
  for (const Snapshot::Group& group : accounts.groups) {
    items.push_back({nullptr, "<group name=\"" + EngineUtil::XmlEscapeAttribute(group.own.first) + "\">\r\n"});
    items.push_back({&group.own, {}});
    for (const Snapshot::Account& user : group.members) items.push_back({&user, {}});
    items.push_back({nullptr, "</group>\r\n"});
  }
  items.push_back({nullptr, "</users>\r\n"});

  constexpr size_t kChunkItems = 256;
  std::vector<std::string> chunks((items.size() + kChunkItems - 1) / kChunkItems);
  ParallelFor(
      chunks.size(),
      [&]() -> ParallelWorker {
        return [&](size_t chunk) {
          std::string& text = chunks[chunk];
          text.reserve(kChunkItems * 2304);
          const size_t end = std::min(items.size(), (chunk + 1) * kChunkItems);
          for (size_t i = chunk * kChunkItems; i < end; ++i) {
            const Item& item = items[i];
            if (item.account != nullptr) {
              CUserConf::AppendElement(text, item.account->first, *item.account->second);
            } else {
              text += item.markup;
            }
          }
        };
      },
      kParallelChunks, 1);
  size_t size = 0;
  for (const std::string& chunk : chunks) size += chunk.size();
  xml.reserve(xml.size() + size);
  for (std::string& chunk : chunks) {
    xml += chunk;
    std::string().swap(chunk);
  }
}

void CUserRegistry::AppendDocumentUsers(platform::xml::JoinedText& xml, const CAccountDraft& draft) const {
  using Kind = CAccountDraft::Kind;
  using Element = std::shared_ptr<const std::string>;
  // The drafted account's element as drafted, every other one as it keeps
  // it: each is handed to the document, none copied.
  const Element drafted = draft.kind != Kind::kNone ? std::make_shared<const std::string>(draft.element) : nullptr;
  auto elementOf = [&](const CUserConf& account) {
    return draft.kind == Kind::kReplaced && draft.account == &account ? drafted : account.DocumentElement();
  };
  auto groupOf = [&draft](const CUserConf& user) {
    return draft.kind == Kind::kReplaced && draft.account == &user ? draft.group : user.GetGroup();
  };

  // Each group's users, in user-list order, by the group's place in its
  // list (the added group last); the users without a group first.
  std::unordered_map<const CUserConf*, size_t> groupAt;
  groupAt.reserve(groups_.size() + 1);
  for (size_t i = 0; i < groups_.size(); ++i) groupAt.emplace(groups_[i].get(), i);
  std::vector<Element> ungrouped;
  std::vector<std::vector<Element>> members(groups_.size());
  auto place = [&](const CUserConf* group, Element element) {
    auto found = group != nullptr ? groupAt.find(group) : groupAt.end();
    (found != groupAt.end() ? members[found->second] : ungrouped).push_back(std::move(element));
  };
  for (const auto& user : users_) place(groupOf(*user), elementOf(*user));
  if (draft.kind == Kind::kAddedUser) place(draft.group, drafted);

  auto appendGroup = [&xml](const std::string& name, Element own, const std::vector<Element>* users) {
    xml += "<group name=\"";
    xml += EngineUtil::XmlEscapeAttribute(name);
    xml += "\">\r\n";
    xml.AppendKept(std::move(own));
    if (users != nullptr)
      for (const Element& user : *users) xml.AppendKept(user);
    xml += "</group>\r\n";
  };
  xml += "<users>\r\n<nogroup>\r\n";
  for (const Element& user : ungrouped) xml.AppendKept(user);
  xml += "</nogroup>\r\n";
  for (size_t i = 0; i < groups_.size(); ++i) {
    const CUserConf& group = *groups_[i];
    const bool renamed = draft.kind == Kind::kReplaced && draft.account == &group;
    appendGroup(renamed ? draft.name : group.GetName(), elementOf(group), &members[i]);
  }
  if (draft.kind == Kind::kAddedGroup) appendGroup(draft.name, drafted, nullptr);
  xml += "</users>\r\n";
}

// ---- zoradstat.xml -----------------------------------------------------------------

void CUserRegistry::AppendUserStats(platform::xml::JoinedText& xml, const CConfigDraft* draft) const {
  const bool drafts = draft != nullptr && (draft->statistics == StatisticsDraft::kRenamed ||
                                           draft->statistics == StatisticsDraft::kOnly);
  const CUserConf* drafted = drafts ? draft->account.account : nullptr;
  for (const auto& user : users_) {
    if (user.get() != drafted) {
      user->AppendStat(xml, user->GetName());
    } else if (draft->statistics == StatisticsDraft::kRenamed) {
      user->AppendStat(xml, user->GetName());
      user->AppendStat(xml, draft->account.name);
    } else {
      user->AppendStat(xml, user->GetName(), draft->item, draft->value);
    }
  }
}

void CUserRegistry::LoadUserStats(const XmlNode& users, const XmlElements& elements) {
  // One pass over the entries, each read where it stands: the first entry
  // of a name goes to every user of that name.
  std::unordered_set<std::string> read;
  platform::xml::Document scratch;
  for (XmlNode node = users.FirstChild(); node; node = node.NextSibling()) {
    const XmlNode entry = elements(node).Read(scratch);
    std::string name;
    XmlUtil::GetAttribute(entry, "name", name);
    const auto found = userIndex_.find(name);
    if (found == userIndex_.end()) {
      if (entry) LeftEntryOf(name);
      continue;
    }
    if (!read.insert(name).second) continue;
    if (found->second.count == 1) {
      found->second.first->LoadStat(entry);
      continue;
    }
    for (const auto& user : users_)
      if (user->GetName() == name) user->LoadStat(entry);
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
  if (!Written(write, draft)) {
    // zoradstat.xml may have been written with the entry under both names.
    if (!group) LeftEntryOf(renamed);
    return false;
  }
  if (!group) LeftEntryOf(current);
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
  // zoradstat.xml is written again only when it may hold an entry of this
  // name that no user has (one deleted or renamed since its last save):
  // the new user would take its statistics at the next start. A user
  // without an entry has none, as a new user has.
  draft.statistics = MayHoldEntryOf(name) ? StatisticsDraft::kAfter : StatisticsDraft::kUntouched;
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
  // A deleted user's entry stays in zoradstat.xml until its next save: an
  // entry without a user is passed over when it is read (ReadUsers), and a
  // user added under its name has the document written first (AddUser).
  // A refused deletion writes both documents as they stand.
  const StatisticsDraft refused = group ? StatisticsDraft::kUntouched : StatisticsDraft::kAfter;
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
  if (stays) return Refused(write, refused);
  if (!removed) {
    // Gone already: nothing changes, and the documents are written as they
    // stand.
    draft.statistics = refused;
    if (write) write(draft);
    return true;
  }
  if (Written(write, draft)) {
    if (!group) LeftEntryOf(name);
    return true;
  }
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
    if (expired) {
      told.push_back({user->GetName(), user->Settings()->autoDelete.GetTimeText()});
      LeftEntryOf(told.back().name);
    }
    (expired ? removed : kept).push_back(std::move(user));
  }
  users_ = std::move(kept);
  Reindex();
  return told;
}

// ---- Entries of zoradstat.xml without a user -----------------------------------------

void CUserRegistry::LeftEntryOf(const std::string& name) {
  std::lock_guard<std::mutex> hold(entriesMutex_);
  entriesLeft_[name] = ++entriesGeneration_;
}

bool CUserRegistry::MayHoldEntryOf(const std::string& name) const {
  std::lock_guard<std::mutex> hold(entriesMutex_);
  return entriesLeft_.contains(name);
}

uint64_t CUserRegistry::EntriesGeneration() const {
  std::lock_guard<std::mutex> hold(entriesMutex_);
  return entriesGeneration_;
}

void CUserRegistry::EntriesSaved(uint64_t generation) const {
  std::lock_guard<std::mutex> hold(entriesMutex_);
  std::erase_if(entriesLeft_, [generation](const auto& left) { return left.second <= generation; });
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
