/*
 * Implements how CServerConf reads, publishes and saves the <server> element, its settings, its
 * statistics and password changes. A load reads the whole element into a ServerElement first, and
 * only then does Replace swap in the name, the settings and the accounts under the registry's
 * writer hold. Settings are published by swapping a shared pointer under stateMutex_, so a reader
 * that took an older version keeps it. Loads and changes run one at a time under changeMutex_,
 * which is taken before lock_. ApplySettings writes its draft through Written before it publishes
 * anything.
 */
#include "engine/config/server_conf.h"

#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/macro_text.h"
#include "engine/base/object.h"
#include "engine/base/wall_clock.h"
#include "engine/config/name_and_path_text.h"
#include "engine/config/password_digest.h"
#include "engine/config/user_conf.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {

namespace {

// A null |node| yields an empty XmlNode, so it throws just like an element with no child.
XmlNode FirstChildOrThrow(const XmlNode& node) {
  XmlNode child = node ? node.FirstChild() : XmlNode();
  if (!child) throw CException();
  return child;
}

// The name is escaped as an attribute, so a quote in it cannot end the attribute early. Every
// composition below opens with this tag.
std::string OpeningServerTag(const std::string& name) {
  return "<server name=\"" + EngineUtil::XmlEscapeAttribute(name) + "\">\r\n";
}

}  // namespace

// The registry gets this object and the registry lock. stat_ is made once here, and nothing below
// replaces it.
CServerConf::CServerConf()
    : settings_(std::make_shared<const CServerSettings>()),
      stat_(std::make_unique<CServerStat>()),
      registry_(this, lock_) {}

CServerConf::~CServerConf() = default;

// --- The <server> element ----------------------------------------------------

CServerConf::ServerElement CServerConf::ReadServerElement(const XmlNode& server,
                                                          const XmlElements& elements) const {
  ServerElement read;
  // Only a return of 0 marks the name as present. Otherwise hasName stays false, and Replace keeps
  // the running name.
  if (server) read.hasName = XmlUtil::GetAttribute(server, "name", read.name) == 0;
  // Levels are taken by position: the settings first, their next sibling as the users. Either one
  // missing throws before Replace runs.
  XmlNode serverConf = FirstChildOrThrow(server);
  read.settings = ReadSettings(serverConf);
  XmlNode users = serverConf.NextSibling();
  if (!users) throw CException();
  read.accounts = registry_.ReadUsers(users, elements);
  return read;
}

void CServerConf::Replace(ServerElement&& read) {
  // Declared before the hold, so it is destroyed after the hold's destructor. The replaced
  // accounts are freed once the writer lock is released.
  CUserRegistry::Accounts previous;  // destroyed after the hold ends
  CWriteLock hold(lock_);
  if (read.hasName) SetName(std::move(read.name));
  Publish(std::move(read.settings));
  previous = registry_.Replace(std::move(read.accounts));
}

// ReadServerElement does all the parsing before Replace takes the writer hold, so logins wait only
// for the swap.
void CServerConf::Load(const XmlNode& server, const XmlElements& elements) {
  std::lock_guard<std::mutex> change(changeMutex_);
  Replace(ReadServerElement(server, elements));
}

void CServerConf::Reload(const XmlNode& server, const XmlElements& elements) {
  std::lock_guard<std::mutex> change(changeMutex_);
  Replace(ReadServerElement(server, elements));
}

// The name and the settings come through their locked getters, but the users are walked without
// taking lock_; the caller holds it.
std::string CServerConf::Save() const {
  std::string xml = OpeningServerTag(GetName());
  xml += SaveSettings();
  xml += registry_.SaveUsers();
  xml += "</server>\r\n";
  return xml;
}

// The name, the settings pointer and the account snapshot are taken in one read hold, so all three
// belong to the same state.
std::string CServerConf::GetServerSetting() const {
  std::string name;
  std::shared_ptr<const CServerSettings> settings;
  CUserRegistry::Snapshot accounts;
  {
    CReadLock hold(lock_);
    name = GetName();
    settings = Settings();
    accounts = registry_.TakeSnapshot();
  }
  std::string xml = OpeningServerTag(name);
  // The shared pointer keeps this version alive even if a change publishes another one meanwhile.
  xml += settings->Save();
  CUserRegistry::AppendUsers(xml, accounts);
  xml += "</server>\r\n";
  return xml;
}

void CServerConf::AppendDocument(platform::xml::JoinedText& xml, const CConfigDraft& draft) const {
  // The settings are parsed here, the accounts as they were composed: the
  // document is joined from parsed pieces (CXMLFile::SaveJoinedXMLToFile).
  const std::string settings = draft.settings ? draft.settings->Save() : SaveSettings();
  // A malformed settings piece throws before anything is appended to |xml|.
  if (!platform::xml::IsWellFormed(settings)) throw CException();
  xml += OpeningServerTag(GetName());
  xml += settings;
  registry_.AppendDocumentUsers(xml, draft.account);
  xml += "</server>\r\n";
}

// --- Settings --------------------------------------------------------------

std::shared_ptr<const CServerSettings> CServerConf::ReadSettings(const XmlNode& serverConf) {
  // A fresh object, so children that are missing take their defaults, not the running values.
  auto settings = std::make_shared<CServerSettings>();
  settings->Load(serverConf);
  return settings;
}

void CServerConf::Publish(std::shared_ptr<const CServerSettings> settings) {
  // After the swap, |settings| holds the previous version.
  std::lock_guard<std::mutex> hold(stateMutex_);
  settings_.swap(settings);
  // The old version goes when its last reader lets go, outside this lock.
}

void CServerConf::SetName(std::string name) {
  std::lock_guard<std::mutex> hold(stateMutex_);
  name_.swap(name);
}

void CServerConf::LoadSettingsForTesting(const XmlNode& serverConf) { Publish(ReadSettings(serverConf)); }

std::string CServerConf::SaveSettings() const { return Settings()->Save(); }

std::string CServerConf::GetSettingsXML() const {
  CReadLock hold(lock_);
  return SaveSettings();
}

bool CServerConf::ApplySettings(const XmlNode& serverConf) {
  std::lock_guard<std::mutex> change(changeMutex_);
  // The element is checked before any settings are read from it.
  if (!HoldsOnlyNameOrPathText(serverConf)) {
    // Refused: the document is written as it stands.
    Written(CConfigDraft{});
    return false;
  }
  // The draft is written with no registry lock held. Only a successful write, or the lack of a
  // writer, leads to the writer hold and the publish. A failed write returns false and leaves the
  // running settings as they were.
  CConfigDraft draft;
  draft.settings = ReadSettings(serverConf);
  if (!Written(draft)) return false;
  CWriteLock hold(lock_);
  Publish(std::move(draft.settings));
  return true;
}

// Returns a copy of the pointer, so the caller keeps that version for as long as it holds it.
std::shared_ptr<const CServerSettings> CServerConf::Settings() const {
  std::lock_guard<std::mutex> hold(stateMutex_);
  return settings_;
}

std::string CServerConf::GetName() const {
  std::lock_guard<std::mutex> hold(stateMutex_);
  return name_;
}

bool CServerConf::GetAutoStart() const { return Settings()->autoStart; }

std::string CServerConf::GetBoundIPText() const { return Settings()->BoundIpText(); }

std::string CServerConf::GetWelcomeText() const {
  std::shared_ptr<const CServerSettings> settings = Settings();
  // An empty text returns at once, with no expansion.
  if (settings->welcomeText.empty()) return std::string();
  return ExpandMacros(settings->welcomeText);
}

// One settings version feeds both limits. For example, with maxConnections 3, "max $(MAXCONNS)
// connections" becomes "max 3 connections".
std::string CServerConf::ExpandMacros(const std::string& text) const {
  std::shared_ptr<const CServerSettings> settings = Settings();
  std::string out = stat_->ExpandMacros(text);
  ReplaceMacro(out, "$(SERVER)", GetName());
  ReplaceMacro(out, "$(MAXCONNS)", std::to_string(settings->maxConnections));
  ReplaceMacro(out, "$(MAXCONNSPERIP)", std::to_string(settings->maxConnsPerIp));
  return out;
}

// --- Statistics ------------------------------------------------------------

std::vector<ServerStatValue> CServerConf::GetServerStat() const { return stat_->GetServerStat(); }

// Both children are found before either is loaded, so a missing <users> throws while the server
// statistics are still untouched.
void CServerConf::LoadStat(const XmlNode& server, const XmlElements& elements) {
  XmlNode serverStat = FirstChildOrThrow(server);
  XmlNode users = serverStat.NextSibling();
  if (!users) throw CException();
  stat_->Load(serverStat);
  registry_.LoadUserStats(users, elements);
}

void CServerConf::AppendStatXML(platform::xml::JoinedText& xml, const CConfigDraft* draft) const {
  xml += OpeningServerTag(GetName());
  xml += stat_->Save();
  xml += "<users>\r\n";
  registry_.AppendUserStats(xml, draft);
  xml += "</users>\r\n</server>\r\n";
}

// --- Users and groups ------------------------------------------------------

bool CServerConf::ChangeUserPassword(const std::string& name, const std::string& password) {
  // An empty password would open the account to whoever sends an empty
  // PASS.
  if (password.empty()) return false;
  // Any exception from HashPassword returns false before the registry is touched.
  std::string digest;
  try {
    digest = HashPassword(password);
  } catch (...) {
    return false;
  }
  // ChangeRegistry takes the change lock and passes writer_, so the new digest is kept only if it
  // is written.
  return ChangeRegistry(&CUserRegistry::ChangeUserPassword, name, digest);
}

std::vector<CExpiredAccount> CServerConf::DeleteExpiredUsers() {
  // The change lock keeps this from interleaving with a load or another change. Expiry is judged
  // against the local wall-clock time.
  std::lock_guard<std::mutex> change(changeMutex_);
  return registry_.DeleteExpiredUsers(SystemWallClock().LocalNow());
}

}  // namespace ZORAD
