#pragma once

// CZServer: the automation object of class "ZServer" (IZServer). One is made
// for each automation connection that asks for it. It holds no
// configuration of its own: every member forwards to the engine's server
// objects (the listener and connection registry CServer, the configuration
// CServerConf, the log hub CServerLog, the event manager, the reply table)
// and, after a change, writes the documents concerned back to the program
// folder before it answers.
//
// Result rules of every member: the result is cleared (false, 0) on entry;
// a failure caught while the member works (a malformed XML text, a member
// called before AttachServer, anything thrown) stops the work and answers
// S_FALSE with nothing produced. AttachServer needs no attachment, nor do
// DetachServer and UpdateDirCache (which answers S_OK after a caught
// failure too).
//
// Documents. A change is saved and in force, or neither, and its answer
// says which: the configuration writes the documents a change needs first
// (zorad.xml, and zoradstat.xml when a user comes, goes or is renamed, or
// its statistics are set) and makes the change only once they are written
// (config_draft.h); event actions and reply texts are written (zoradevent.xml,
// zoradreply.xml) before the reloaded ones replace the running ones. So a
// change refused for a document that cannot be written (a full disk)
// leaves the engine as it was, and no later change writes it. A member that
// reached its operation and was refused by it (an unknown account, a name
// taken) writes its documents as they stand, as it always has. Members that
// take an XML text parse it first: a text that is not well-formed answers
// S_FALSE and changes and saves nothing (the parser's line goes to the
// error log).
//
// Events: between StartEvent and StopEvent (or DetachServer, or the end of
// the connection) the object is a listener of the log hub, which calls the
// Notify entries on its delivery thread, one at a time, with no engine lock
// held; each becomes the event of the same name on the object's sink. A
// sink that fails throws, and the hub then drops the object; whenever the
// hub drops it (a failure, or a queue that overflowed), |onDropped| runs,
// so that the connection ends and its peer knows it gets no more events. ServerStart
// and ServerStop reach the sink before StartServer and StopServer answer
// (bounded: a listener whose delivery hangs is not waited for long).
//
// Members of one object are called one at a time (the connection's
// requests are carried out in order), on the engine's blocking pool; they
// may block (file writes, PAM, the authentication program). Different
// objects run at the same time; they rely on the locks of the engine
// objects they call.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/session/server_log_listener.h"
#include "idl/izserver.h"
#include "idl/izserver_events.h"

namespace ZORAD {

class CServer;
class CServerConf;
class CServerLogin;
class CConfiguredPathLoad;
class CServerLog;

class CZServer : public ZorasvcLib::IZServer,
                 public IServerLogListener,
                 public std::enable_shared_from_this<CZServer> {
 public:
  // How long StartServer and StopServer wait for their event to reach this
  // object's sink.
  static constexpr int kEventWaitMs = 2000;

  // |onDropped| runs when the log hub drops this listener, |tellSkipped|
  // every few seconds on its delivery thread (IServerLogListener::TellSkipped).
  explicit CZServer(std::shared_ptr<ZorasvcLib::IZServerEvents> sink, std::function<void()> onDropped = {},
                    std::function<void()> tellSkipped = {});
  ~CZServer() override;
  CZServer(const CZServer&) = delete;
  CZServer& operator=(const CZServer&) = delete;

  // The object's final release: it leaves the log hub when attached.
  void FinalRelease();

  // --- IZServer ------------------------------------------------------------
  ZorasvcLib::HResult AttachServer(const std::string& serverName, bool& result) override;
  ZorasvcLib::HResult DetachServer(bool& result) override;
  ZorasvcLib::HResult get_serverStarted(bool& result) override;
  ZorasvcLib::HResult StartServer(bool& result) override;
  ZorasvcLib::HResult StopServer(const std::string& stopType, bool& result) override;
  ZorasvcLib::HResult CancelStop(bool& result) override;
  ZorasvcLib::HResult get_serverSetting(std::string& result) override;
  ZorasvcLib::HResult get_serverConfig(std::string& result) override;
  ZorasvcLib::HResult get_runningConfig(std::string& result) override;
  ZorasvcLib::HResult put_serverConfig(const std::string& newVal) override;
  ZorasvcLib::HResult GetGroupConfig(const std::string& groupName, std::string& result) override;
  ZorasvcLib::HResult SetGroupConfig(const std::string& groupName, const std::string& newVal,
                                     bool& result) override;
  ZorasvcLib::HResult GetUserConfig(const std::string& userName, std::string& result) override;
  ZorasvcLib::HResult SetUserConfig(const std::string& userName, const std::string& newVal,
                                    bool& result) override;
  ZorasvcLib::HResult ChangeUserName(const std::string& curName, const std::string& newName,
                                     bool& result) override;
  ZorasvcLib::HResult ChangeGroupName(const std::string& curName, const std::string& newName,
                                      bool& result) override;
  ZorasvcLib::HResult ChangeUserGroup(const std::string& userName, const std::string& groupName,
                                      bool& result) override;
  ZorasvcLib::HResult AddUser(const std::string& userName, const std::string& groupName,
                              const std::string& newVal, bool& result) override;
  ZorasvcLib::HResult AddGroup(const std::string& groupName, const std::string& newVal, bool& result) override;
  ZorasvcLib::HResult DeleteUser(const std::string& userName, bool& result) override;
  ZorasvcLib::HResult DeleteGroup(const std::string& groupName, bool& result) override;
  ZorasvcLib::HResult ChangeUserStat(const std::string& userName, const std::string& statItem, int64_t statValue,
                                     bool& result) override;
  ZorasvcLib::HResult SaveServerStat(bool& result) override;
  ZorasvcLib::HResult StartEvent(bool& result) override;
  ZorasvcLib::HResult StopEvent(bool& result) override;
  ZorasvcLib::HResult PauseEvent(bool& result) override;
  ZorasvcLib::HResult ContinueEvent(bool& result) override;
  ZorasvcLib::HResult GetConns(uint32_t& result) override;
  ZorasvcLib::HResult GetConnsId(ZorasvcLib::Variant& connsId, bool& result) override;
  ZorasvcLib::HResult IsConnOver(uint32_t id, bool& result) override;
  ZorasvcLib::HResult GetConnInfo(uint32_t id, ZorasvcLib::Variant& connInfo, bool& result) override;
  ZorasvcLib::HResult GetConnActivity(uint32_t id, uint32_t& activity, bool& result) override;
  ZorasvcLib::HResult GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file, bool& result) override;
  ZorasvcLib::HResult SpyConn(uint32_t id, bool& result) override;
  ZorasvcLib::HResult StopSpy(uint32_t id, bool& result) override;
  ZorasvcLib::HResult KillConn(uint32_t id, uint32_t banSeconds, bool& result) override;
  ZorasvcLib::HResult StopTransfer(uint32_t id, bool& result) override;
  ZorasvcLib::HResult GetServerStat(ZorasvcLib::Variant& stat, bool& result) override;
  ZorasvcLib::HResult GetUserStat(const std::string& user, ZorasvcLib::Variant& stat, bool& result) override;
  ZorasvcLib::HResult GetConnStat(uint32_t id, ZorasvcLib::Variant& stat, bool& result) override;
  ZorasvcLib::HResult GetServerTempStatandReset(int64_t& downloadBytes, int64_t& uploadBytes, bool& result) override;
  ZorasvcLib::HResult GetConnTempStatandReset(uint32_t id, int64_t& downloadBytes, int64_t& uploadBytes,
                                              bool& result) override;
  ZorasvcLib::HResult UpdateDirCache() override;
  ZorasvcLib::HResult get_serverEventConfig(std::string& result) override;
  ZorasvcLib::HResult put_serverEventConfig(const std::string& newVal) override;
  ZorasvcLib::HResult get_serverReplyConfig(std::string& result) override;
  ZorasvcLib::HResult put_serverReplyConfig(const std::string& newVal) override;
  ZorasvcLib::HResult AuthUser(const std::string& userName, const std::string& userPassword, bool& result) override;
  ZorasvcLib::HResult ChangeUserPassword(const std::string& userName, const std::string& newPassword,
                                         bool& result) override;

  // --- IServerLogListener (the log hub's delivery thread) ------------------
  void NotifyServerStart(bool ok, uint32_t ip, uint32_t port) override;
  void NotifyServerStop() override;
  void NotifyNewConnection(uint32_t id, uint32_t ip) override;
  void NotifyDisConnect(uint32_t id, const CSessionCounters& counters, uint32_t connectedMs) override;
  void NotifyLogin(uint32_t id, const std::string& userName) override;
  void NotifyClientCmd(uint32_t id, const std::string& command) override;
  void NotifyServerReply(uint32_t id, const std::string& reply) override;
  void NotifyChangeDir(uint32_t id, const std::string& directory) override;
  void NotifyBeginSendFile(uint32_t id, const std::string& path) override;
  void NotifyBeginRecvFile(uint32_t id, const std::string& path) override;
  void NotifySendFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) override;
  void NotifyRecvFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) override;
  void NotifyDenyConnection(uint32_t ip, int32_t type) override;
  void NotifySysMessage(uint32_t level, const std::string& message) override;
  void TellSkipped() override;
  void Dropped() override;

  // The eight words of a connection's statistics (DisConnect, GetConnStat).
  static ZorasvcLib::Variant ConnStatArray(const CSessionCounters& counters);

 private:
  // Counts of ServerStart / ServerStop delivered to the sink.
  struct Delivered {
    uint64_t starts = 0;
    uint64_t stops = 0;
  };

  // Throws when the object is not attached.
  void RequireAttached() const;
  static CServerLog* LogHub();
  // Tells the listeners of each path a change's load refused (ftpd.log
  // named them as they were met), once the change has left every lock.
  static void TellRefusals(CConfiguredPathLoad& load);
  // Runs |change| on the root element of the document |text| (a text that
  // is not well-formed throws), then tells the paths its load refused.
  template <typename Change>
  bool ChangeFromDocument(const std::string& text, Change change);
  bool Listening() const;
  Delivered DeliveredNow() const;
  // Waits (bounded) until the sink has had one more start (or stop) than
  // |before|; returns at once when this object is not listening.
  void AwaitDelivery(const Delivered& before, bool start) const;

  const std::shared_ptr<ZorasvcLib::IZServerEvents> sink_;
  const std::function<void()> onDropped_;
  const std::function<void()> tellSkipped_;
  CServer* server_ = nullptr;
  CServerConf* configuration_ = nullptr;
  CServerLogin* login_ = nullptr;

  mutable std::mutex deliveredMutex_;
  mutable std::condition_variable deliveredChanged_;
  Delivered delivered_;
};

}  // namespace ZORAD
