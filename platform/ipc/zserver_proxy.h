#pragma once

// ZServerProxy: IZServer as the administration program calls it, carried
// over an AutomationClient connected with the class "ZServer". Each member
// is one synchronous call; its answer fills the result and the out values:
// on S_OK every value the engine sent, on S_FALSE only the bool result
// (false); a value the engine did not set (null) leaves the caller's as it
// was. When no answer comes the member returns E_FAIL and touches nothing
// but a bool result (false).
//
// Advise names the sink that receives _IZServerEvents (the connection
// point); events reach it from AutomationClient::Poll, never inside a
// member.
//
// Not thread-safe, like the client it uses.

#include <memory>

#include "idl/izserver.h"
#include "idl/izserver_events.h"
#include "platform/ipc/automation_client.h"

namespace platform::ipc {

class ZServerProxy : public ZorasvcLib::IZServer {
 public:
  // Uses |client|, which must be connected to a ZServer object.
  explicit ZServerProxy(std::shared_ptr<AutomationClient> client);

  AutomationClient& Client() { return *client_; }
  // The sink of the events (not owned; null stops the delivery).
  void Advise(ZorasvcLib::IZServerEvents* sink) { sink_ = sink; }

  ZorasvcLib::HResult AttachServer(const std::string& serverName, bool& result) override;
  ZorasvcLib::HResult DetachServer(bool& result) override;
  ZorasvcLib::HResult get_serverStarted(bool& result) override;
  ZorasvcLib::HResult StartServer(bool& result) override;
  ZorasvcLib::HResult StopServer(const std::string& stopType, bool& result) override;
  ZorasvcLib::HResult CancelStop(bool& result) override;
  ZorasvcLib::HResult get_serverSetting(std::string& result) override;
  ZorasvcLib::HResult get_serverConfig(std::string& result) override;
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

 private:
  // Calls the member of that name and kind; |answer| holds what came.
  ZorasvcLib::HResult Invoke(std::string_view name, ZorasvcLib::WireKind kind, nlohmann::json args,
                             WireIncoming& answer);
  ZorasvcLib::HResult BoolMember(std::string_view name, nlohmann::json args, bool& result);
  ZorasvcLib::HResult TextMember(std::string_view name, ZorasvcLib::WireKind kind, nlohmann::json args,
                                 std::string& result);
  ZorasvcLib::HResult Put(std::string_view name, const std::string& value);
  ZorasvcLib::HResult VariantMember(std::string_view name, nlohmann::json args, ZorasvcLib::Variant& out,
                                    bool& result);
  void OnEvent(const WireIncoming& event);

  std::shared_ptr<AutomationClient> client_;
  ZorasvcLib::IZServerEvents* sink_ = nullptr;
};

}  // namespace platform::ipc
