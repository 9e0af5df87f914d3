#pragma once

// TCheckedZServer: IZServer with every call checked, as the main window
// and the configuration objects call the engine. A call that got no answer
// (a negative result: the engine went away or the message broke) is handed
// to the failure handler with the call's wire name before the result is
// returned; the handler may throw to abort the operation. Answers of the
// engine itself (S_OK, S_FALSE and false out-values) pass unchanged: the
// callers judge them.
//
// The members that carry a change of the engine's configuration (a set,
// a put, an add, a rename, a move, a delete, a statistics correction, a
// password) are a user's change whatever path of the window made them: the
// change scope is entered around each of them (the owner makes them wait
// as a user's action waits), and their failures say that they carried a
// change.

#include <functional>
#include <string_view>

#include "idl/izserver.h"

namespace ZORASRV {

class TCheckedZServer : public ZorasvcLib::IZServer {
 public:
  using FailureHandler = std::function<void(std::string_view member, ZorasvcLib::HResult hr, bool change)>;
  // Called with true before a call that carries a change, with false after
  // it (before its failure, if any, is handled).
  using ChangeScope = std::function<void(bool entering)>;

  // |inner| must outlive this object.
  TCheckedZServer(ZorasvcLib::IZServer& inner, FailureHandler onFailure, ChangeScope changeScope = {})
      : inner_(inner), onFailure_(std::move(onFailure)), changeScope_(std::move(changeScope)) {}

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
  ZorasvcLib::HResult SetGroupConfig(const std::string& groupName, const std::string& newVal, bool& result) override;
  ZorasvcLib::HResult GetUserConfig(const std::string& userName, std::string& result) override;
  ZorasvcLib::HResult SetUserConfig(const std::string& userName, const std::string& newVal, bool& result) override;
  ZorasvcLib::HResult ChangeUserName(const std::string& curName, const std::string& newName, bool& result) override;
  ZorasvcLib::HResult ChangeGroupName(const std::string& curName, const std::string& newName, bool& result) override;
  ZorasvcLib::HResult ChangeUserGroup(const std::string& userName, const std::string& groupName, bool& result) override;
  ZorasvcLib::HResult AddUser(const std::string& userName, const std::string& groupName, const std::string& newVal,
                              bool& result) override;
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
  ZorasvcLib::HResult Check(std::string_view member, ZorasvcLib::HResult hr) const;
  // Runs |call| of a member that carries a change inside the change scope.
  template <typename Call>
  ZorasvcLib::HResult Change(std::string_view member, Call&& call);

  ZorasvcLib::IZServer& inner_;
  FailureHandler onFailure_;
  ChangeScope changeScope_;
};

}  // namespace ZORASRV
