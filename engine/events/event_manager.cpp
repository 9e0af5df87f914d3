/*
 * Holds the twelve event actions, each with a command line and a rule list, and turns events into
 * program runs. ReadXml fills actions_ under the write lock. Reload parses into a fresh manager,
 * optionally saves its text, and then swaps the arrays. Each dispatcher builds its macros, and
 * Dispatch expands the general command and the matching rules' commands under the read lock. The
 * runs are handed to the starter only after the lock is released. A global instance and its
 * launcher are created and destroyed together.
 */
#include "engine/events/event_manager.h"

#include <atomic>
#include <memory>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/events/event_program_launcher.h"
#include "engine/events/event_program_starter.h"

namespace ZORAD {

// The order must follow the EventType enum: Dispatch indexes both this table and actions_ with the
// same value.
const std::array<std::string_view, CEventManager::kEventTypeCount> CEventManager::kEventTypeNames = {
    "ondir_created",  "ondir_deleted",       "onfile_deleted",  "onfile_downloaded",
    "onfile_renamed", "onfile_uploaded",     "onfile_uploadfailed", "onuser_login",
    "onuser_logout",  "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect",
};

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";

// Returns an empty string when the text is all blanks.
std::string Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

// The index of the type |node|'s "type" attribute names, or -1 (no
// attribute, or a type not in the table).
int TypeIndexOf(const XmlNode& node) {
  std::string type;
  if (XmlUtil::GetAttribute(node, "type", type) != 0) return -1;
  for (unsigned i = 0; i < CEventManager::kEventTypeCount; ++i)
    if (CEventManager::kEventTypeNames[i] == type) return static_cast<int>(i);
  return -1;
}

// Integer division drops the remainder: 1999 ms gives "1", 999 ms gives "0".
std::string Seconds(uint32_t milliseconds) { return std::to_string(milliseconds / 1000); }

}  // namespace

CEventManager::CEventManager(IEventProgramStarter* starter, const WallClock& clock)
    : starter_(starter), clock_(clock) {}

// The structure is checked before anything is read, so a missing "general" or a missing node after
// it changes nothing. A rule that throws inside ReadAdvanced leaves the lines and rules read
// before it in place.
void CEventManager::ReadXml(const XmlNode& root) {
  CWriteLock hold(lock_);
  if (!root || !root.FirstChild()) throw CException();
  const XmlNode general = XmlUtil::FindElement(root.FirstChild(), "general");
  if (!general) throw CException();
  // The rules node is whatever node follows "general", whatever its name.
  const XmlNode rules = XmlUtil::NextSibling(general);
  if (!rules) throw CException();
  ReadGeneral(general);
  ReadAdvanced(rules);
}

void CEventManager::ReadGeneral(const XmlNode& general) {
  // A child without a type (a comment, a stray element) is skipped: it must
  // not overwrite the command line of the child before it.
  for (XmlNode child = general.FirstChild(); child; child = child.NextSibling()) {
    const int index = TypeIndexOf(child);
    if (index < 0) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    EventAction& action = actions_[static_cast<unsigned>(index)];
    action.line = Trim(text);
    // The command is split once here; Dispatch uses it without parsing the line again.
    action.command = CEventCommand(action.line);
  }
}

void CEventManager::ReadAdvanced(const XmlNode& rules) {
  for (XmlNode child = rules.FirstChild(); child; child = child.NextSibling()) {
    const int index = TypeIndexOf(child);
    // Rules are appended to the existing list, so ReadXml on a manager that already has rules adds
    // to them. Reload avoids this by reading into an empty manager.
    if (index >= 0) ReadRuleList(child, actions_[static_cast<unsigned>(index)].rules);
  }
}

void CEventManager::ReadRuleList(const XmlNode& element, std::vector<CEventRule>& rules) {
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    // Only element children named "rule" count; text, comments and other elements are skipped.
    if (child.Kind() != platform::xml::NodeKind::kElement || !child.NameIs("rule")) continue;
    CEventRule rule;
    // CEventRule::Read may throw, and the exception propagates out of ReadXml.
    rule.Read(child);
    rules.push_back(std::move(rule));
  }
}

bool CEventManager::Reload(const XmlNode& root) { return Reload(root, {}); }

bool CEventManager::Reload(const XmlNode& root, const std::function<bool(const std::string& fileText)>& write) {
  std::lock_guard<std::mutex> one(reloadMutex_);
  // The fresh manager has no starter; it serves only for parsing and for producing the new file
  // text.
  CEventManager fresh;
  try {
    fresh.ReadXml(root);
  } catch (...) {
    // A rejected document still triggers a write, of the current configuration's text, before
    // false is returned.
    if (write) write(GetXmlFileText());
    return false;
  }
  // A failed write returns before the swap, so the live actions stay as they were.
  if (write && !write(fresh.GetXmlFileText())) return false;
  CWriteLock hold(lock_);
  // The old actions move into |fresh|. The lock guard is destroyed first, so they are freed after
  // the write lock is released but while reloadMutex_ is still held.
  std::swap(actions_, fresh.actions_);
  return true;
}

std::string CEventManager::WriteGeneral() const {
  std::string text = "<general>\r\n";
  for (unsigned i = 0; i < kEventTypeCount; ++i) {
    text += "<event type=\"";
    text += kEventTypeNames[i];
    text += "\">";
    // Every type gets an element, even with an empty line, so all twelve lines survive a write and
    // re-read.
    text += EngineUtil::XmlEscape(actions_[i].line);
    text += "</event>\r\n";
  }
  return text + "</general>\r\n";
}

std::string CEventManager::WriteAdvanced() const {
  std::string text = "<advanced>\r\n";
  for (unsigned i = 0; i < kEventTypeCount; ++i) {
    // Types without rules are left out of the advanced section.
    if (actions_[i].rules.empty()) continue;
    text += "<event type=\"";
    text += kEventTypeNames[i];
    text += "\">\r\n";
    for (const CEventRule& rule : actions_[i].rules) text += rule.Write();
    text += "</event>\r\n";
  }
  return text + "</advanced>\r\n";
}

std::string CEventManager::GetXmlText() const {
  CReadLock hold(lock_);
  // One read hold covers both sections, so they describe the same configuration.
  return "<zoradevent>\r\n" + WriteGeneral() + WriteAdvanced() + "</zoradevent>";
}

std::string CEventManager::GetXmlFileText() const { return std::string(kDeclaration) + GetXmlText(); }

std::string CEventManager::GetCommandLineForTesting(unsigned index) const {
  if (index >= kEventTypeCount) return {};
  CReadLock hold(lock_);
  return actions_[index].line;
}

size_t CEventManager::GetRuleCountForTesting(unsigned index) const {
  if (index >= kEventTypeCount) return 0;
  CReadLock hold(lock_);
  return actions_[index].rules.size();
}

// Called by every On* method. It returns at once without a starter or when the general command is
// empty; in that case the rules are not tried either.
void CEventManager::Dispatch(EventType type, const CSessionInfo& who, std::span<const EventMacro> own) {
  if (starter_ == nullptr) return;
  std::vector<platform::process::ProgramRun> runs;
  {
    CReadLock hold(lock_);
    const EventAction& action = actions_[type];
    // Most events have no program: they cost one read hold and nothing else.
    if (action.command.Empty()) return;
    const std::string id = std::to_string(who.connectionId);
    const std::string ip = DottedAddress(who.clientAddress);
    // The views point at |id|, |ip| and the caller's strings, all alive until Start runs below.
    std::vector<EventMacro> macros = {{"USER", who.userName}, {"ID", id}, {"IP", ip}};
    const size_t identityCount = macros.size();
    // Event-specific macros go after the identity ones, so the general command sees both sets.
    macros.insert(macros.end(), own.begin(), own.end());
    runs.push_back(action.command.Expand(macros));
    // Rules get only the first three entries (USER, ID and IP) and never the event's own macros.
    RunRules(action.rules, who, std::span(macros).first(identityCount), runs);
  }
  // Start is called after the read hold ends. Each run owns its strings, so it no longer depends
  // on the views above.
  for (platform::process::ProgramRun& run : runs) starter_->Start(std::move(run), kEventTypeNames[type]);
}

void CEventManager::RunRules(const std::vector<CEventRule>& rules, const CSessionInfo& who,
                             std::span<const EventMacro> identity,
                             std::vector<platform::process::ProgramRun>& runs) const {
  if (rules.empty()) return;
  // The clock is read once per dispatch, and only when rules exist, so every rule is judged at the
  // same time.
  const DateTime now = clock_.LocalNow();
  for (const CEventRule& rule : rules) {
    if (!rule.Matches(who, now)) continue;
    if (!rule.Command().Empty()) runs.push_back(rule.Command().Expand(identity));
    // A stop flag ends the list once its rule matches, even when that rule has no command.
    if (rule.Stops()) return;
  }
}

void CEventManager::OnDirCreated(const CSessionInfo& who, const std::string& dir) {
  const EventMacro own[] = {{"DIR", dir}};
  Dispatch(kDirCreated, who, own);
}

void CEventManager::OnDirDeleted(const CSessionInfo& who, const std::string& dir) {
  const EventMacro own[] = {{"DIR", dir}};
  Dispatch(kDirDeleted, who, own);
}

void CEventManager::OnFileDeleted(const CSessionInfo& who, const std::string& file) {
  const EventMacro own[] = {{"FILE", file}};
  Dispatch(kFileDeleted, who, own);
}

void CEventManager::OnFileDownloaded(const CSessionInfo& who, const std::string& file) {
  const EventMacro own[] = {{"FILE", file}};
  Dispatch(kFileDownloaded, who, own);
}

void CEventManager::OnFileRenamed(const CSessionInfo& who, const std::string& oldPath, const std::string& newPath) {
  const EventMacro own[] = {{"FILEOLD", oldPath}, {"FILENEW", newPath}};
  Dispatch(kFileRenamed, who, own);
}

void CEventManager::OnFileUploaded(const CSessionInfo& who, const std::string& file) {
  const EventMacro own[] = {{"FILE", file}};
  Dispatch(kFileUploaded, who, own);
}

void CEventManager::OnUploadFailed(const CSessionInfo& who, const std::string& file) {
  const EventMacro own[] = {{"FILE", file}};
  Dispatch(kUploadFailed, who, own);
}

void CEventManager::OnLogin(const CSessionInfo& who) { Dispatch(kLogin, who, {}); }

void CEventManager::OnLogout(const CSessionInfo& who) { Dispatch(kLogout, who, {}); }

void CEventManager::OnSessionTimeout(const CSessionInfo& who, uint32_t limit) {
  const std::string seconds = Seconds(limit);
  const EventMacro own[] = {{"TIMEOUT", seconds}};
  Dispatch(kSessionTimeout, who, own);
}

void CEventManager::OnIdleTimeout(const CSessionInfo& who, uint32_t limit) {
  const std::string seconds = Seconds(limit);
  const EventMacro own[] = {{"TIMEOUT", seconds}};
  Dispatch(kIdleTimeout, who, own);
}

void CEventManager::OnDisconnect(const CSessionInfo& who) { Dispatch(kDisconnect, who, {}); }

namespace {
// The launcher is made before the manager and goes after it: the manager
// hands it programs until its last dispatch.
std::unique_ptr<CEventProgramLauncher> g_launcher;
std::atomic<CEventManager*> g_eventManager{nullptr};
}  // namespace

void CreateEventManager() {
  // A second call returns early and keeps the existing manager and launcher.
  if (g_eventManager.load() != nullptr) return;
  if (!g_launcher) g_launcher = std::make_unique<CEventProgramLauncher>();
  g_eventManager.store(new CEventManager(g_launcher.get()));
}

void DeleteEventManager() {
  // The manager is taken out of the global slot and deleted before the launcher it points to is
  // reset.
  delete g_eventManager.exchange(nullptr);
  g_launcher.reset();
}

CEventManager* GetEventManager() { return g_eventManager.load(); }

}  // namespace ZORAD
