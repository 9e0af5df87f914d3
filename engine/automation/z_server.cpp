/*
 * Implements the automation object that attaches to the engine's single server and exposes its
 * state, configuration, events, connections, statistics and accounts as HResult members. Every
 * member runs its work through Guarded, which turns any thrown failure into S_FALSE; boolean
 * members also go through BoolMember, which forces the result false on failure. AttachServer must
 * come first: it fills server_, configuration_ and login_, and until then RequireAttached makes
 * almost every member fail. Changes given as XML text are parsed, applied inside a
 * CConfiguredPathLoad, and their path refusals handed to the server log hub, which also carries
 * the events this object listens to.
 */
#include "engine/automation/z_server.h"

#include <chrono>
#include <utility>
#include <vector>

#include "engine/automation/automation_date.h"
#include "engine/automation/document_saves.h"
#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/base/rw_lock.h"
#include "engine/config/conf_manager.h"
#include "engine/config/configured_path.h"
#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/xml_file.h"
#include "engine/events/event_manager.h"
#include "engine/login/server_login.h"
#include "engine/server/server.h"
#include "engine/server/server_manager.h"
#include "engine/session/server_log.h"

namespace ZORAD {

using ZorasvcLib::HResult;
using ZorasvcLib::S_FALSE;
using ZorasvcLib::S_OK;
using ZorasvcLib::Variant;

namespace {

// Runs |work|; any failure it throws is the member's caught failure.
template <typename Work>
HResult Guarded(Work work) {
  // Any exception, of any type, ends the member with S_FALSE; when nothing throws, |work| decides
  // the HResult itself.
  try {
    return work();
  } catch (...) {
    return S_FALSE;
  }
}

// A member answering a VARIANT_BOOL: false on entry and after a failure.
template <typename Work>
HResult BoolMember(bool& result, Work work) {
  // The result is cleared before the work, so a throw leaves it false; it is cleared again after
  // any non-S_OK answer.
  result = false;
  const HResult hr = Guarded([&] {
    result = work();
    return S_OK;
  });
  if (hr != S_OK) result = false;
  return hr;
}

// The root element of |text|; a text that is not well-formed throws (and
// the loader writes its line to the error log).
struct ParsedText {
  // Parsing happens in the constructor, so a malformed text throws before any change is tried; the
  // root is only valid while |file| lives.
  explicit ParsedText(const std::string& text) { file.LoadXML(text); }
  XmlNode Root() const { return file.GetRoot(); }
  CXMLFile file;
};

// Each word becomes one UInt32 element, in order; an empty vector gives an empty array.
Variant WordArray(const std::vector<uint32_t>& words) {
  std::vector<Variant> elements;
  elements.reserve(words.size());
  for (uint32_t word : words) elements.push_back(Variant::UInt32(word));
  return Variant::Array(std::move(elements));
}

// Throws when no event manager exists, which Guarded then answers with S_FALSE.
CEventManager& EventManager() {
  CEventManager* manager = GetEventManager();
  if (manager == nullptr) throw CException();
  return *manager;
}

CReplyTable& ReplyTable() {
  if (g_pReplyTable == nullptr) throw CException();
  return *g_pReplyTable;
}

}  // namespace

// Only stores the event sink and the two callbacks; nothing is attached until AttachServer.
CZServer::CZServer(std::shared_ptr<ZorasvcLib::IZServerEvents> sink, std::function<void()> onDropped,
                   std::function<void()> tellSkipped)
    : sink_(std::move(sink)), onDropped_(std::move(onDropped)), tellSkipped_(std::move(tellSkipped)) {}

CZServer::~CZServer() = default;

// Does nothing unless attached; otherwise it removes this object from the hub's listeners,
// provided a hub still exists.
void CZServer::FinalRelease() {
  if (server_ == nullptr) return;
  if (CServerLog* hub = LogHub()) hub->RemoveListener(this);
}

// Null when there is no server manager, so every caller checks the hub before use.
CServerLog* CZServer::LogHub() { return g_pServerManager ? g_pServerManager->GetServerLog() : nullptr; }

// Throws unless all three attached pointers are set; each guarded member answers that with S_FALSE
// or a false result.
void CZServer::RequireAttached() const {
  if (server_ == nullptr || configuration_ == nullptr || login_ == nullptr) throw CException();
}

template <typename Change>
bool CZServer::ChangeFromDocument(const std::string& text, Change change) {
  // Attachment is checked before parsing. The path load scope opens before |change| so that
  // refusals raised while applying are gathered in it, and they are told only when |change|
  // returns, not when it throws.
  RequireAttached();
  const ParsedText parsed(text);
  CConfiguredPathLoad load;
  const bool done = change(parsed.Root());
  TellRefusals(load);
  return done;
}

void CZServer::TellRefusals(CConfiguredPathLoad& load) {
  CServerLog* hub = LogHub();
  // Refusals are taken out of |load| even when there is no hub, and in that case they are dropped.
  for (const CPathRefusal& refusal : load.TakeRefusals()) {
    if (hub != nullptr) hub->TellPathRefusal(refusal);
  }
}

bool CZServer::Listening() const {
  CServerLog* hub = LogHub();
  // True only while a hub exists and still lists this object.
  return hub != nullptr && hub->HasListener(this);
}

// --- Attachment and the server's state -----------------------------------

HResult CZServer::AttachServer(const std::string& /*serverName*/, bool& result) {
  // The engine has one server: the name is not looked at.
  return BoolMember(result, [&] {
    // A missing manager throws and leaves the result false; otherwise the server, its
    // configuration and its login object are taken from the managers.
    if (g_pServerManager == nullptr || g_pConfManager == nullptr) throw CException();
    server_ = g_pServerManager->GetServer();
    configuration_ = g_pConfManager->GetServerConf();
    login_ = g_pServerManager->GetLogin();
    return true;
  });
}

HResult CZServer::DetachServer(bool& result) {
  return BoolMember(result, [&] {
    // Without attachment the answer is false. The attached pointers are kept; only this object's
    // listener entry is removed.
    if (server_ == nullptr) return false;
    if (CServerLog* hub = LogHub()) hub->RemoveListener(this);
    return true;
  });
}

HResult CZServer::get_serverStarted(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return server_->IsStarted();
  });
}

HResult CZServer::StartServer(bool& result) {
  // The result stays false on every path but a successful start, including a server already
  // started, which answers S_OK.
  result = false;
  return Guarded([&] {
    RequireAttached();
    if (server_->IsStarted()) return S_OK;
    try {
      CConfiguredPathLoad load;
      // The configuration is reloaded from zorad.xml in the module folder before each start; a
      // load failure is logged and answered S_FALSE without starting.
      g_pConfManager->LoadConfigFile(EngineUtil::GetModulePath(kConfigDocument), true);
      TellRefusals(load);
    } catch (...) {
      ErrorLogLine("file zorad.xml load failed");
      return S_FALSE;
    }
    // The delivery mark is taken before Start and handed to AwaitDelivery whether or not the start
    // succeeds; a nonzero start code then answers S_FALSE.
    const Delivered before = DeliveredNow();
    const int started = server_->Start();
    AwaitDelivery(before, true);
    if (started != 0) return S_FALSE;
    result = true;
    return S_OK;
  });
}

HResult CZServer::StopServer(const std::string& /*stopType*/, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // A stopped server is not stopped again, and tells nobody.
    const bool wasStarted = server_->IsStarted();
    // Stop is called even on a stopped server, but only a server that was started waits for
    // delivery. Statistics are saved on every stop and the save's answer is ignored, so the result
    // is true.
    const Delivered before = DeliveredNow();
    server_->Stop();
    if (wasStarted) AwaitDelivery(before, false);
    SaveServerStats();
    return true;
  });
}

HResult CZServer::CancelStop(bool& result) {
  return BoolMember(result, [&] {
    // Only checks attachment; it answers true and changes nothing.
    RequireAttached();
    return true;
  });
}

// --- Configuration ------------------------------------------------------------

HResult CZServer::get_serverSetting(std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = configuration_->GetServerSetting();
    return S_OK;
  });
}

HResult CZServer::get_serverConfig(std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = configuration_->GetSettingsXML();
    return S_OK;
  });
}

HResult CZServer::get_runningConfig(std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    // The text stays empty when the server has no running settings.
    if (const auto running = server_->RunningSettings()) result = running->Save();
    return S_OK;
  });
}

HResult CZServer::put_serverConfig(const std::string& newVal) {
  return Guarded([&] {
    // A malformed document throws inside ChangeFromDocument and becomes S_FALSE, as does a refused
    // ApplySettings.
    const bool applied =
        ChangeFromDocument(newVal, [&](const XmlNode& root) { return configuration_->ApplySettings(root); });
    return applied ? S_OK : S_FALSE;
  });
}

HResult CZServer::GetGroupConfig(const std::string& groupName, std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = configuration_->Registry().GetGroupConfig(groupName);
    return S_OK;
  });
}

HResult CZServer::SetGroupConfig(const std::string& groupName, const std::string& newVal, bool& result) {
  return BoolMember(result, [&] {
    return ChangeFromDocument(newVal, [&](const XmlNode& root) {
      // The registry change goes through ChangeRegistry, given the CUserRegistry member and its
      // arguments; the user and account members below follow the same pattern.
      return configuration_->ChangeRegistry(&CUserRegistry::SetGroupConfig, groupName, root);
    });
  });
}

HResult CZServer::GetUserConfig(const std::string& userName, std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = configuration_->Registry().GetUserConfig(userName);
    return S_OK;
  });
}

HResult CZServer::SetUserConfig(const std::string& userName, const std::string& newVal, bool& result) {
  return BoolMember(result, [&] {
    return ChangeFromDocument(newVal, [&](const XmlNode& root) {
      return configuration_->ChangeRegistry(&CUserRegistry::SetUserConfig, userName, root);
    });
  });
}

HResult CZServer::ChangeUserName(const std::string& curName, const std::string& newName, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return configuration_->ChangeRegistry(&CUserRegistry::ChangeUserName, curName, newName);
  });
}

HResult CZServer::ChangeGroupName(const std::string& curName, const std::string& newName, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return configuration_->ChangeRegistry(&CUserRegistry::ChangeGroupName, curName, newName);
  });
}

HResult CZServer::ChangeUserGroup(const std::string& userName, const std::string& groupName, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return configuration_->ChangeRegistry(&CUserRegistry::ChangeUserGroup, userName, groupName);
  });
}

HResult CZServer::AddUser(const std::string& userName, const std::string& groupName, const std::string& newVal,
                          bool& result) {
  return BoolMember(result, [&] {
    return ChangeFromDocument(newVal, [&](const XmlNode& root) {
      return configuration_->ChangeRegistry(&CUserRegistry::AddUser, userName, groupName, root);
    });
  });
}

HResult CZServer::AddGroup(const std::string& groupName, const std::string& newVal, bool& result) {
  return BoolMember(result, [&] {
    return ChangeFromDocument(newVal, [&](const XmlNode& root) {
      return configuration_->ChangeRegistry(&CUserRegistry::AddGroup, groupName, root);
    });
  });
}

HResult CZServer::DeleteUser(const std::string& userName, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return configuration_->ChangeRegistry(&CUserRegistry::DeleteUser, userName);
  });
}

HResult CZServer::DeleteGroup(const std::string& groupName, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return configuration_->ChangeRegistry(&CUserRegistry::DeleteGroup, groupName);
  });
}

HResult CZServer::ChangeUserStat(const std::string& userName, const std::string& statItem, int64_t statValue,
                                 bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // A negative value wraps on the cast: -1 becomes 18446744073709551615.
    return configuration_->ChangeRegistry(&CUserRegistry::ChangeUserStat, userName, statItem,
                                          static_cast<uint64_t>(statValue));
  });
}

HResult CZServer::SaveServerStat(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // The result is the save's own answer, unlike StopServer.
    return SaveServerStats();
  });
}

// --- Events -------------------------------------------------------------------

HResult CZServer::StartEvent(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    CServerLog* hub = LogHub();
    if (hub == nullptr) throw CException();
    // shared_from_this needs this object to be owned by a shared_ptr; a missing hub throws, so the
    // result is false.
    hub->AddListener(shared_from_this());
    return true;
  });
}

HResult CZServer::StopEvent(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // The events told before the stop still go out, ahead of this answer.
    if (CServerLog* hub = LogHub()) hub->StopListener(this);
    return true;
  });
}

HResult CZServer::PauseEvent(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // Pause, Continue, Spy and StopSpy are skipped silently when there is no hub and still answer
    // true.
    if (CServerLog* hub = LogHub()) hub->Pause();
    return true;
  });
}

HResult CZServer::ContinueEvent(bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    if (CServerLog* hub = LogHub()) hub->Continue();
    return true;
  });
}

HResult CZServer::SpyConn(uint32_t id, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    if (CServerLog* hub = LogHub()) hub->Spy(id);
    return true;
  });
}

HResult CZServer::StopSpy(uint32_t id, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    if (CServerLog* hub = LogHub()) hub->StopSpy(id);
    return true;
  });
}

// --- Connections ----------------------------------------------------------------

HResult CZServer::GetConns(uint32_t& result) {
  result = 0;
  return Guarded([&] {
    RequireAttached();
    result = server_->GetConnCount();
    return S_OK;
  });
}

HResult CZServer::GetConnsId(Variant& connsId, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    const std::vector<uint32_t> ids = server_->GetConnIds();
    // No open connection is an empty VARIANT, not an empty array.
    connsId = ids.empty() ? Variant() : WordArray(ids);
    return true;
  });
}

HResult CZServer::IsConnOver(uint32_t id, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return server_->IsConnOver(id);
  });
}

HResult CZServer::GetConnInfo(uint32_t id, Variant& connInfo, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    CConnInfo info;
    if (!server_->GetConnInfo(id, info)) return false;
    // Six elements in a fixed order: peer address, user name, current directory, activity,
    // transfer path and connect tick.
    connInfo = Variant::Array({Variant::UInt32(info.peerAddress), Variant::String(info.userName),
                               Variant::String(info.currentRealDir), Variant::UInt32(info.activity),
                               Variant::String(info.transferPath), Variant::UInt32(info.connectTick)});
    return true;
  });
}

HResult CZServer::GetConnActivity(uint32_t id, uint32_t& activity, bool& result) {
  activity = 0;
  const HResult hr = BoolMember(result, [&] {
    RequireAttached();
    uint32_t code = 0;
    // A closed connection answers false with activity 0, whatever the code held.
    const bool open = server_->GetConnActivity(id, code);
    activity = open ? code : 0;
    return open;
  });
  return hr;
}

HResult CZServer::GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file, bool& result) {
  // Only activity is cleared on entry; |file| is assigned only when the connection answers, so on
  // failure it keeps what the caller passed in.
  activity = 0;
  return BoolMember(result, [&] {
    RequireAttached();
    uint32_t code = 0;
    std::string path;
    if (!server_->GetConnActivityEx(id, code, path)) return false;
    activity = code;
    file = std::move(path);
    return true;
  });
}

HResult CZServer::KillConn(uint32_t id, uint32_t banSeconds, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return server_->KillConn(id, banSeconds);
  });
}

HResult CZServer::StopTransfer(uint32_t id, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    return server_->StopTransfer(id);
  });
}

// --- Statistics -------------------------------------------------------------------

HResult CZServer::GetServerStat(Variant& stat, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    std::vector<Variant> elements;
    // Each value is either a 32-bit word or a DateTime converted to an automation date, and the
    // list keeps its order.
    for (const ServerStatValue& value : configuration_->GetServerStat()) {
      if (const uint32_t* word = std::get_if<uint32_t>(&value))
        elements.push_back(Variant::UInt32(*word));
      else
        elements.push_back(Variant::Date(AutomationDate(std::get<DateTime>(value))));
    }
    stat = Variant::Array(std::move(elements));
    return true;
  });
}

HResult CZServer::GetUserStat(const std::string& user, Variant& stat, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    std::vector<uint32_t> words;
    if (!configuration_->Registry().GetUserStat(user, words)) return false;
    stat = WordArray(words);
    return true;
  });
}

HResult CZServer::GetConnStat(uint32_t id, Variant& stat, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    std::vector<uint32_t> words;
    if (!server_->GetConnStat(id, words)) return false;
    stat = WordArray(words);
    return true;
  });
}

HResult CZServer::GetServerTempStatandReset(int64_t& downloadBytes, int64_t& uploadBytes, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    uint64_t down = 0, up = 0;
    configuration_->Stat().GetTempStatAndReset(down, up);
    // The unsigned counts are cast to int64_t, so values above INT64_MAX come out negative.
    downloadBytes = static_cast<int64_t>(down);
    uploadBytes = static_cast<int64_t>(up);
    return true;
  });
}

HResult CZServer::GetConnTempStatandReset(uint32_t id, int64_t& downloadBytes, int64_t& uploadBytes, bool& result) {
  // Both outputs are cleared first, so an unknown connection answers zeros and false.
  downloadBytes = 0;
  uploadBytes = 0;
  return BoolMember(result, [&] {
    RequireAttached();
    uint64_t down = 0, up = 0;
    if (!server_->GetConnTempStatAndReset(id, down, up)) return false;
    downloadBytes = static_cast<int64_t>(down);
    uploadBytes = static_cast<int64_t>(up);
    return true;
  });
}

HResult CZServer::UpdateDirCache() {
  // Needs no attachment, and answers S_OK whatever happens.
  try {
    // Works without attachment and swallows any failure; settings without a directory cache are
    // left alone.
    if (g_pConfManager != nullptr) {
      const auto settings = g_pConfManager->GetServerConf()->Settings();
      if (settings->dirCache) settings->dirCache->Clear();
    }
  } catch (...) {
  }
  return S_OK;
}

// --- Event actions and reply texts ---------------------------------------------------

HResult CZServer::get_serverEventConfig(std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = EventManager().GetXmlText();
    return S_OK;
  });
}

HResult CZServer::put_serverEventConfig(const std::string& newVal) {
  return Guarded([&] {
    RequireAttached();
    const ParsedText text(newVal);
    // WriteEventDocument is the writer the reload is given; a malformed text throws while parsing
    // and becomes S_FALSE.
    return EventManager().Reload(text.Root(), WriteEventDocument) ? S_OK : S_FALSE;
  });
}

HResult CZServer::get_serverReplyConfig(std::string& result) {
  result.clear();
  return Guarded([&] {
    RequireAttached();
    result = ReplyTable().Save();
    return S_OK;
  });
}

HResult CZServer::put_serverReplyConfig(const std::string& newVal) {
  return Guarded([&] {
    RequireAttached();
    const ParsedText text(newVal);
    // The reply table is loaded the same way, with WriteReplyDocument as its writer.
    return ReplyTable().LoadDocument(text.Root(), WriteReplyDocument) ? S_OK : S_FALSE;
  });
}

// --- Accounts -----------------------------------------------------------------------

HResult CZServer::AuthUser(const std::string& userName, const std::string& userPassword, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // A plain login first, then a secured one: an account limited to either
    // kind still passes when its password is right.
    if (login_->AuthUser(SslState::kNone, userName, userPassword) != nullptr) return true;
    return login_->AuthUser(SslState::kSecured, userName, userPassword) != nullptr;
  });
}

HResult CZServer::ChangeUserPassword(const std::string& userName, const std::string& newPassword, bool& result) {
  return BoolMember(result, [&] {
    RequireAttached();
    // The password change goes through the configuration, not through the login object used by
    // AuthUser.
    return configuration_->ChangeUserPassword(userName, newPassword);
  });
}

}  // namespace ZORAD
