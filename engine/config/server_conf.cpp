#include "engine/config/server_conf.h"

#include <sstream>
#include <unordered_map>
#include <utility>

#include "engine/config/admission.h"
#include "engine/config/authenticator.h"
#include "engine/config/engine_util.h"
#include "engine/config/object.h"

namespace ZORAD {

namespace {

XmlNode FirstChildOrThrow(const XmlNode& node) {
  XmlNode child = node ? node.FirstChild() : XmlNode();
  if (!child) throw CException();
  return child;
}

bool IsElement(const XmlNode& node) { return node.Kind() == platform::xml::NodeKind::Element; }

// An account element exactly as read, in one line.
std::string ElementText(const XmlNode& element) {
  std::ostringstream text;
  element.raw().print(text, "", pugi::format_raw);
  return text.str();
}

std::string OpeningServerTag(const std::string& name) {
  return "<server name=\"" + EngineUtil::XmlEscape(name) + "\">\r\n";
}

}  // namespace

CServerConf::CServerConf()
    : settings_(std::make_shared<const CServerSettings>()),
      stat_(std::make_unique<CServerStat>()),
      authenticator_(std::make_unique<CAuthenticator>()) {}

CServerConf::~CServerConf() = default;

// --- The <server> element ----------------------------------------------------

CServerConf::ServerElement CServerConf::ReadServerElement(const XmlNode& server) {
  ServerElement read;
  if (server) read.hasName = XmlUtil::GetAttribute(server, "name", read.name) == 0;
  XmlNode serverConf = FirstChildOrThrow(server);
  read.settings = ReadSettings(serverConf);
  XmlNode users = serverConf.NextSibling();
  if (!users) throw CException();
  read.registry = ReadRegistry(users);
  return read;
}

void CServerConf::Replace(ServerElement&& read) {
  CWriteLock hold(lock_);
  CarryStatistics(read.registry);
  if (read.hasName) SetName(std::move(read.name));
  Publish(std::move(read.settings));
  registry_ = std::move(read.registry);
}

void CServerConf::Load(const XmlNode& server) { Replace(ReadServerElement(server)); }

void CServerConf::Reload(const XmlNode& server) { Replace(ReadServerElement(server)); }

std::string CServerConf::Save() const {
  std::string xml = OpeningServerTag(GetName());
  xml += SaveSettings();
  xml += SaveUsers();
  xml += "</server>\r\n";
  return xml;
}

// --- Settings --------------------------------------------------------------

std::shared_ptr<const CServerSettings> CServerConf::ReadSettings(const XmlNode& serverConf) {
  auto settings = std::make_shared<CServerSettings>();
  settings->Load(serverConf);
  return settings;
}

void CServerConf::Publish(std::shared_ptr<const CServerSettings> settings) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  settings_.swap(settings);
  // The old version goes when its last reader lets go, outside this lock.
}

void CServerConf::SetName(std::string name) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  name_.swap(name);
}

void CServerConf::LoadSettings(const XmlNode& serverConf) { Publish(ReadSettings(serverConf)); }

std::string CServerConf::SaveSettings() const { return Settings()->Save(); }

std::string CServerConf::GetSettingsXML() const {
  CReadLock hold(lock_);
  return SaveSettings();
}

bool CServerConf::ApplySettings(const XmlNode& serverConf) {
  std::shared_ptr<const CServerSettings> fresh = ReadSettings(serverConf);
  CWriteLock hold(lock_);
  Publish(std::move(fresh));
  return true;
}

std::shared_ptr<const CServerSettings> CServerConf::Settings() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return settings_;
}

std::string CServerConf::GetName() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return name_;
}

bool CServerConf::GetAutoStart() const { return Settings()->autoStart; }

std::string CServerConf::GetBoundIPText() const { return Settings()->BoundIpText(); }

std::string CServerConf::GetWelcomeText() const {
  std::shared_ptr<const CServerSettings> settings = Settings();
  if (settings->welcomeText.empty()) return std::string();
  return ExpandMacros(settings->welcomeText);
}

std::string CServerConf::ExpandMacros(const std::string& text) const {
  std::shared_ptr<const CServerSettings> settings = Settings();
  const Admission::ServerLimits limits{settings->maxConnections, settings->maxConnsPerIp};
  return Admission::ExpandServerMacros(text, *stat_, GetName(), limits);
}

// --- Statistics ------------------------------------------------------------

std::vector<ServerStatValue> CServerConf::GetServerStat() const { return stat_->GetServerStat(); }

void CServerConf::LoadStat(const XmlNode& server) {
  XmlNode serverStat = FirstChildOrThrow(server);
  XmlNode users = serverStat.NextSibling();
  if (!users) throw CException();
  stat_->Load(serverStat);
  ForEachUser(registry_, [&users](KeptAccount& user) {
    XmlNode entry = XmlUtil::FindNamedElement(users, user.name);
    if (entry) user.stat->Load(entry);
  });
}

std::string CServerConf::GetStatXML() const {
  std::string xml = OpeningServerTag(GetName());
  xml += stat_->Save();
  xml += "<users>\r\n";
  ForEachUser(registry_, [&xml](const KeptAccount& user) {
    xml += "<user name=\"" + EngineUtil::XmlEscape(user.name) + "\">\r\n";
    xml += user.stat->Save();
    xml += "</user>\r\n";
  });
  xml += "</users>\r\n</server>\r\n";
  return xml;
}

// --- Users and groups ------------------------------------------------------

template <typename RegistryT, typename Visit>
void CServerConf::ForEachUser(RegistryT& registry, Visit visit) {
  for (auto& user : registry.ungrouped) visit(user);
  for (auto& group : registry.groups) {
    for (auto& user : group.users) visit(user);
  }
}

CServerConf::KeptAccount CServerConf::ReadAccount(const XmlNode& element) {
  KeptAccount account;
  XmlUtil::GetAttribute(element, "name", account.name);
  account.element = ElementText(element);
  account.stat = std::make_shared<CUserStat>();
  return account;
}

void CServerConf::CarryStatistics(Registry& incoming) const {
  std::unordered_map<std::string, std::shared_ptr<CUserStat>> present;
  ForEachUser(registry_, [&present](const KeptAccount& user) { present.emplace(user.name, user.stat); });
  ForEachUser(incoming, [&present](KeptAccount& user) {
    auto found = present.find(user.name);
    if (found == present.end()) return;
    user.stat = std::move(found->second);
    present.erase(found);
  });
}

void CServerConf::ReadUngrouped(const XmlNode& nogroup, Registry& into) {
  for (XmlNode child = nogroup.FirstChild(); child; child = child.NextSibling()) {
    if (IsElement(child)) into.ungrouped.push_back(ReadAccount(child));
  }
}

void CServerConf::ReadGroup(const XmlNode& group, Registry& into) {
  XmlNode own = FirstChildOrThrow(group);
  KeptGroup kept;
  kept.own = ReadAccount(own);
  for (XmlNode child = own.NextSibling(); child; child = child.NextSibling()) {
    if (IsElement(child)) kept.users.push_back(ReadAccount(child));
  }
  into.groups.push_back(std::move(kept));
}

CServerConf::Registry CServerConf::ReadRegistry(const XmlNode& users) {
  Registry read;
  XmlNode nogroup = FirstChildOrThrow(users);
  ReadUngrouped(nogroup, read);
  for (XmlNode group = nogroup.NextSibling(); group; group = group.NextSibling()) ReadGroup(group, read);
  return read;
}

void CServerConf::LoadUsers(const XmlNode& users) {
  Registry read = ReadRegistry(users);
  for (auto& user : read.ungrouped) registry_.ungrouped.push_back(std::move(user));
  for (auto& group : read.groups) registry_.groups.push_back(std::move(group));
}

void CServerConf::LoadUngroupedUsers(const XmlNode& nogroup) { ReadUngrouped(nogroup, registry_); }

void CServerConf::LoadGroup(const XmlNode& group) { ReadGroup(group, registry_); }

std::string CServerConf::SaveUsers() const {
  std::string xml = "<users>\r\n<nogroup>\r\n";
  for (const KeptAccount& user : registry_.ungrouped) xml += user.element + "\r\n";
  xml += "</nogroup>\r\n";
  for (const KeptGroup& group : registry_.groups) {
    xml += "<group name=\"" + EngineUtil::XmlEscape(group.own.name) + "\">\r\n";
    xml += group.own.element + "\r\n";
    for (const KeptAccount& user : group.users) xml += user.element + "\r\n";
    xml += "</group>\r\n";
  }
  xml += "</users>\r\n";
  return xml;
}

void CServerConf::DeleteAllUsers() { registry_ = Registry(); }

CUserConf* CServerConf::FindUser(const std::string&) const { return nullptr; }
CUserConf* CServerConf::FindGroup(const std::string&) const { return nullptr; }
bool CServerConf::IsGroupEmpty(const CUserConf*) const { return true; }
std::string CServerConf::GetUserConfig(const std::string&) const { return std::string(); }
std::string CServerConf::GetGroupConfig(const std::string&) const { return std::string(); }
bool CServerConf::SetUserConfig(const std::string&, const XmlNode&) { return false; }
bool CServerConf::SetGroupConfig(const std::string&, const XmlNode&) { return false; }
bool CServerConf::ChangeUserStat(const std::string&, const std::string&, uint64_t) { return false; }
bool CServerConf::ChangeUserName(const std::string&, const std::string&) { return false; }
bool CServerConf::ChangeGroupName(const std::string&, const std::string&) { return false; }
bool CServerConf::ChangeUserGroup(const std::string&, const std::string&) { return false; }
bool CServerConf::AddUser(const std::string&, const std::string&, const XmlNode&) { return false; }
bool CServerConf::AddGroup(const std::string&, const XmlNode&) { return false; }
bool CServerConf::DeleteUser(const std::string&) { return true; }
bool CServerConf::DeleteGroup(const std::string&) { return true; }
bool CServerConf::ChangeUserPassword(const std::string&, const std::string&) { return false; }
unsigned CServerConf::DeleteExpiredUsers() { return 0; }

}  // namespace ZORAD
