/*
 * Holds one account (user or group). Its settings are an immutable CUserSettings version behind a
 * shared pointer, next to its name, group link, shared statistics and a cached <user> element, all
 * guarded by lock_. Changes build a new settings version without the lock and swap it in under the
 * write lock. Readers copy the pointer under the read lock and then work on that version unlocked.
 * Chain decisions walk from this account through group_ links, taking each link's settings and
 * group together.
 */
#include "engine/config/user_conf.h"

#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/macro_text.h"
#include "engine/base/object.h"
#include "engine/config/configured_path.h"
#include "engine/config/name_and_path_text.h"
#include "engine/config/server_conf.h"
#include "engine/config/stored_password.h"
#include "platform/files/real_path.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// A settings version read from a <user> element that has children: one
// load of its configured paths.
std::shared_ptr<CUserSettings> ReadSettings(const XmlNode& user) {
  // The load object spans ReadChildren and is labelled with the account name, or an empty name
  // when the attribute is missing.
  CConfiguredPathLoad load("account " + user.Attribute("name").value_or(std::string()));
  auto settings = std::make_shared<CUserSettings>();
  settings->ReadChildren(user);
  return settings;
}

std::string OpeningTag(const std::string& name) {
  return "<user name=\"" + EngineUtil::XmlEscapeAttribute(name) + "\">\r\n";
}

// An element zorad.xml joins with others (CXMLFile::SaveJoinedXMLToFile)
// parses when it is composed, or is never written: throws CException.
std::string Checked(std::string element) {
  // A malformed element raises an exception instead of being returned or cached.
  if (!platform::xml::IsWellFormed(element)) throw CException();
  return element;
}

// Kept as long as the account is, a site's worth of them: in room of
// exactly its size.
std::string DocumentElementOf(const std::string& name, const CUserSettings& settings) {
  // Only the children flagged as written are included, unlike Save, which appends every child.
  std::string element = OpeningTag(name) + settings.SaveWrittenChildren() + "</user>\r\n";
  element.shrink_to_fit();
  return Checked(std::move(element));
}

}  // namespace

// A null group ends every chain walk at this account. Statistics start as a fresh object of the
// account's own.
CUserConf::CUserConf(const CServerConf* owner, CUserConf* group)
    : owner_(owner),
      group_(group),
      settings_(std::make_shared<const CUserSettings>()),
      stat_(std::make_shared<CUserStat>()) {}

CUserConf::~CUserConf() = default;

// ---- The <user> element ------------------------------------------------------

void CUserConf::Load(const XmlNode& user) {
  std::string name;
  // GetAttribute returns 0 on success. A missing name attribute keeps the current name.
  const bool named = XmlUtil::GetAttribute(user, "name", name) == 0;
  std::shared_ptr<CUserSettings> settings;
  if (user.FirstChild()) {
    settings = ReadSettings(user);
  } else {
    // A childless element keeps a copy of the current settings and only switches the account off.
    settings = std::make_shared<CUserSettings>(*Settings());
    settings->enable = false;
  }
  // Parsing is finished before the lock is taken, so the write hold covers only the swap. Clearing
  // element_ makes the next DocumentElement recompose.
  CWriteLock hold(lock_);
  if (named) name_ = std::move(name);
  settings_ = std::move(settings);
  element_.reset();
}

std::string CUserConf::Save() const {
  // Name and settings are taken under one read hold, so the saved element matches a single state.
  const auto [name, settings] = NameAndSettings();
  std::string element;
  AppendElement(element, name, *settings);
  return element;
}

void CUserConf::AppendElement(std::string& out, const std::string& name, const CUserSettings& settings) {
  out += OpeningTag(name);
  settings.AppendEveryChild(out);
  out += "</user>\r\n";
}

std::pair<std::string, std::shared_ptr<const CUserSettings>> CUserConf::NameAndSettings() const {
  CReadLock hold(lock_);
  return {name_, settings_};
}

std::shared_ptr<const std::string> CUserConf::DocumentElement() const {
  std::string name;
  std::shared_ptr<const CUserSettings> settings;
  {
    CReadLock hold(lock_);
    // A cached element is shared as is, with no composing.
    if (element_) return element_;
    name = name_;
    settings = settings_;
  }
  // Composed without any lock held. Checked may throw, and then nothing is cached.
  auto element = std::make_shared<const std::string>(DocumentElementOf(name, *settings));
  CWriteLock hold(lock_);
  // Kept unless the account changed meanwhile.
  if (!element_ && settings_ == settings && name_ == name) element_ = element;
  return element;
}

std::shared_ptr<const CUserSettings> CUserConf::ReadNewSettings(const XmlNode& user) {
  // A null return means the element was refused and nothing is read.
  if (!HoldsOnlyNameOrPathText(user)) return nullptr;
  try {
    std::shared_ptr<CUserSettings> settings =
        user.FirstChild() ? ReadSettings(user) : std::make_shared<CUserSettings>();
    // The password is put into stored form before the settings can be published.
    settings->password = StoredPassword::ToStoredForm(settings->password);
    return settings;
  } catch (...) {
    return nullptr;
  }
}

bool CUserConf::LoadFromXML(const XmlNode& user) {
  std::shared_ptr<const CUserSettings> settings = ReadNewSettings(user);
  if (!settings) return false;
  Publish(std::move(settings));
  return true;
}

bool CUserConf::SetName(const std::string& name) {
  CWriteLock hold(lock_);
  name_ = name;
  // The cached element carries the name in its opening tag, so it must be recomposed.
  element_.reset();
  return true;
}

std::string CUserConf::DraftElement(const CUserSettings& settings) const {
  return DocumentElementOf(GetName(), settings);
}

std::string CUserConf::DraftRenamed(const std::string& name) const {
  const std::shared_ptr<const std::string> element = DocumentElement();
  // The old opening tag's length is where the cached element's body begins. For name "a", the tag
  // `<user name="a">` plus CRLF is 17 characters, so substr(17) keeps the children and closing
  // tag.
  const size_t tag = OpeningTag(GetName()).size();
  // Checked throws when the renamed element does not parse.
  return Checked(OpeningTag(name) + element->substr(tag));
}

void CUserConf::Publish(std::shared_ptr<const CUserSettings> settings, std::string element) {
  auto composed = std::make_shared<const std::string>(std::move(element));
  std::shared_ptr<const CUserSettings> previous;
  {
    CWriteLock hold(lock_);
    // previous keeps the replaced settings alive until the function returns, after the hold ends.
    previous = std::exchange(settings_, std::move(settings));
    // The element is installed in the same hold as the settings, so a reader never sees one
    // without the other.
    element_ = std::move(composed);
  }
}

void CUserConf::Rename(const std::string& name, std::string element) {
  auto composed = std::make_shared<const std::string>(std::move(element));
  CWriteLock hold(lock_);
  name_ = name;
  // Name and element change together; the settings are left as they are.
  element_ = std::move(composed);
}

bool CUserConf::SetGroup(CUserConf* group) {
  CWriteLock hold(lock_);
  group_ = group;
  return true;
}

std::string CUserConf::GetName() const {
  CReadLock hold(lock_);
  return name_;
}

bool CUserConf::HasNameForTesting(std::string_view name) const {
  CReadLock hold(lock_);
  return name_ == name;
}

CUserConf* CUserConf::GetGroup() const {
  CReadLock hold(lock_);
  return group_;
}

std::shared_ptr<const CUserSettings> CUserConf::Settings() const {
  CReadLock hold(lock_);
  return settings_;
}

// ---- Password ----------------------------------------------------------------

bool CUserConf::HasPasswordForTesting() const { return !Settings()->password.empty(); }

std::string CUserConf::GetPassword() const { return Settings()->password; }

void CUserConf::SetPassword(const std::string& stored) {
  CWriteLock hold(lock_);
  // The copy is made inside the write hold, so it starts from the latest version and concurrent
  // setters cannot drop each other's changes.
  auto settings = std::make_shared<CUserSettings>(*settings_);
  settings->password = stored;
  // The written flag makes SaveWrittenChildren include the password.
  settings->written |= CUserSettings::kPassword;
  settings_ = std::move(settings);
  element_.reset();
}

std::shared_ptr<const CUserSettings> CUserConf::WithChangedPassword(const std::string& stored) const {
  const std::shared_ptr<const CUserSettings> current = Settings();
  // Null when the account may not change its password. Otherwise a draft is returned without being
  // installed.
  if (!current->changePassword) return nullptr;
  auto settings = std::make_shared<CUserSettings>(*current);
  settings->password = stored;
  settings->written |= CUserSettings::kPassword;
  return settings;
}

// ---- Statistics --------------------------------------------------------------

void CUserConf::ShareStatistics(const CUserConf& previous) { stat_ = previous.stat_; }

// stat_ may be shared through ShareStatistics, so loading here affects every account that shares
// it.
void CUserConf::LoadStat(const XmlNode& entry) { stat_->Load(entry); }

void CUserConf::AppendStat(platform::xml::JoinedText& out, const std::string& name, std::string_view item,
                           uint64_t value) const {
  out += OpeningTag(name);
  if (item.empty()) {
    // An empty item appends the stored statistics entry as kept text.
    out.AppendKept(stat_->SavedEntry());
  } else {
    // Otherwise the entry is saved with that item set to value.
    out += stat_->SaveWithItem(item, value);
  }
  out += "</user>\r\n";
}

bool CUserConf::SetStatItem(std::string_view item, uint32_t low, uint32_t high) {
  return stat_->SetItem(item, low, high);
}

bool CUserConf::HasConnections() const { return stat_->HasConnections(); }

// ---- The account's own settings ------------------------------------------------

bool CUserConf::IsEnabled() const { return Settings()->enable; }
bool CUserConf::CanChangePasswordForTesting() const { return Settings()->changePassword; }
uint32_t CUserConf::GetLoginType() const { return Settings()->loginType; }
std::string CUserConf::GetHomeDir() const { return Settings()->homePath; }
uint32_t CUserConf::GetSessionTimeout() const { return Settings()->sessionTimeout; }
uint32_t CUserConf::GetIdleTimeout() const { return Settings()->idle.GetTimeout(); }
uint32_t CUserConf::GetMaxConnections() const { return Settings()->maxConnections; }
uint32_t CUserConf::GetMaxConnsPerIp() const { return Settings()->maxConnsPerIp; }
uint32_t CUserConf::GetMaxDownloadSpeed() const { return Settings()->maxDownloadSpeed; }
uint32_t CUserConf::GetMaxUploadSpeed() const { return Settings()->maxUploadSpeed; }
uint64_t CUserConf::GetMaxUploadFileSize() const { return Settings()->maxUploadFileSize; }
uint32_t CUserConf::GetMaxFtpCmdLength() const { return Settings()->maxFtpCmdLength; }
bool CUserConf::ShowHiddenFiles() const { return !Settings()->hideHiddenFile; }
bool CUserConf::DeletePartialFile() const { return Settings()->delPartialFile; }
bool CUserConf::ResolveLinkFiles() const { return Settings()->virtualLink.ResolveLinkFiles(); }
uint64_t CUserConf::GetInitialCredit() const { return Settings()->ratio.GetInitialCredit(); }
bool CUserConf::IsRatioEnabled() const { return Settings()->ratio.IsEnabled(); }
int CUserConf::GetCountMethod() const { return Settings()->ratio.GetCountMethod(); }

uint64_t CUserConf::GetDiskQuota() const {
  const auto settings = Settings();
  // Gives 0 when quotas are off, even if maxQuota holds a number.
  return settings->quotaEnabled ? settings->maxQuota : 0;
}

// ---- Decisions along the chain ---------------------------------------------------

bool CUserConf::CheckAccessForTesting(uint32_t right, std::string_view path) const {
  // Resolved once for the whole chain.
  const std::optional<std::string> directory =
      CDirAccess::DecidingDirectory(right, std::string(path));
  // When no deciding directory exists the answer is false without walking the chain.
  return directory && CheckDirectoryRight(right, *directory);
}

bool CUserConf::CheckResolvedAccess(uint32_t right, const std::string& resolved) const {
  const std::optional<std::string> directory = CDirAccess::DecidingDirectoryOfResolved(right, resolved);
  return directory && CheckDirectoryRight(right, *directory);
}

bool CUserConf::CheckDirectoryRight(uint32_t right, const std::string& directory) const {
  // The first link that grants the right decides. A link with no group ends the walk with false.
  // Each step reads that link's settings and group under its own read hold.
  for (Link link = Current();;) {
    if (link.settings->dirAccess.CheckDirectoryRight(right, directory)) return true;
    if (link.group == nullptr) return false;
    link = link.group->Current();
  }
}

bool CUserConf::Reaches(std::string_view path) const {
  const std::optional<std::string> entry = platform::files::ResolveRealPath(path);
  return entry && ReachesResolved(*entry);
}

bool CUserConf::ReachesResolved(const std::string& entry) const {
  static constexpr uint32_t kEntryRights[] = {DirRight::kRead,   DirRight::kWrite,   DirRight::kDelete,
                                              DirRight::kAppend, DirRight::kMakeDir, DirRight::kView};
  // The parent is computed once. When it is absent, only the List check on the entry itself can
  // grant.
  const std::optional<std::string> holder = platform::files::ParentOfRealPath(entry);
  for (Link link = Current();;) {
    const CDirAccess& access = link.settings->dirAccess;
    // Reach needs List on the entry itself, or any one of the six entry rights on its parent.
    if (access.CheckDirectoryRight(DirRight::kList, entry)) return true;
    for (uint32_t right : kEntryRights) {
      if (holder && access.CheckDirectoryRight(right, *holder)) return true;
    }
    if (link.group == nullptr) return false;
    link = link.group->Current();
  }
}

bool CUserConf::IsIpAllowed(uint32_t address) const {
  for (Link link = Current();;) {
    // A matching rule in any link decides for the whole chain.
    switch (link.settings->ipAccess.MatchRules(address)) {
      case CIpAccess::Match::kAllow:
        return true;
      case CIpAccess::Match::kDeny:
        return false;
      case CIpAccess::Match::kNone:
        break;
    }
    // deny_nomatch on a link refuses at once, without asking its group.
    if (link.settings->ipAccess.GetDenyNoMatch()) return false;
    // When nothing in the chain decided, the address is allowed.
    if (link.group == nullptr) return true;
    link = link.group->Current();
  }
}

bool CUserConf::IsUploadAllowed(std::string_view fileName) const {
  for (Link link = Current();;) {
    // nullopt passes the question to the group.
    if (const auto verdict = link.settings->uploadAccess.IsUploadAllowed(fileName)) return *verdict;
    if (link.group == nullptr) return true;
    link = link.group->Current();
  }
}

bool CUserConf::IsIdleCommand(std::string_view command) const {
  // Uses only this account's own settings; the group is not consulted.
  return Settings()->idle.IsIdleCommand(command);
}

void CUserConf::CollectVirtualLinks(std::vector<CVLinkItem>& links) const {
  for (Link link = Current();;) {
    const auto& own = link.settings->virtualLink.GetLinks();
    // This account's links come first in the vector, then each group's in chain order.
    links.insert(links.end(), own.begin(), own.end());
    if (link.group == nullptr) return;
    link = link.group->Current();
  }
}

void CUserConf::CollectVirtualDirs(std::vector<CVDirItem>& dirs) const {
  for (Link link = Current();;) {
    const CVirtualDir& own = link.settings->virtualDir;
    // For each link, its virtual dirs are added before its access dirs.
    dirs.insert(dirs.end(), own.GetVDirs().begin(), own.GetVDirs().end());
    dirs.insert(dirs.end(), own.GetAccessDirs().begin(), own.GetAccessDirs().end());
    if (link.group == nullptr) return;
    link = link.group->Current();
  }
}

uint64_t CUserConf::CalcCredit(uint64_t count) const { return Settings()->ratio.CalcCredit(count); }

bool CUserConf::IsExpired(const DateTime& localNow) const {
  return Settings()->autoDelete.IsExpired(localNow);
}

std::string CUserConf::ExpandMacros(std::string_view text) const {
  // Server macros are expanded first, then statistics macros, then $(USER). A null owner skips the
  // server step.
  std::string out = owner_ != nullptr ? owner_->ExpandMacros(std::string(text)) : std::string(text);
  out = stat_->ExpandMacros(out);
  ReplaceMacro(out, "$(USER)", GetName());
  return out;
}

std::string CUserConf::GetWelcomeText() const {
  const auto settings = Settings();
  // An empty welcome text is returned without expansion.
  if (settings->welcomeText.empty()) return std::string();
  return ExpandMacros(settings->welcomeText);
}

// ---- Internals ---------------------------------------------------------------------

CUserConf::Link CUserConf::Current() const {
  // Settings and group are read in one hold, so a chain step never pairs one version's settings
  // with another's group.
  CReadLock hold(lock_);
  return Link{settings_, group_};
}

void CUserConf::Publish(std::shared_ptr<const CUserSettings> settings) {
  std::shared_ptr<const CUserSettings> previous;
  {
    CWriteLock hold(lock_);
    previous = std::exchange(settings_, std::move(settings));
    element_.reset();
  }
  // The old version goes here, outside the hold, unless a reader still has it.
}

}  // namespace ZORAD
