#include "admin/monitor/checked_zserver.h"

namespace ZORASRV {

using ZorasvcLib::HResult;
using ZorasvcLib::Variant;

HResult TCheckedZServer::Check(std::string_view member, HResult hr) const {
  if (!ZorasvcLib::Succeeded(hr) && onFailure_) onFailure_(member, hr, false);
  return hr;
}

template <typename Call>
HResult TCheckedZServer::Change(std::string_view member, Call&& call) {
  struct Scope {
    const ChangeScope& scope;
    explicit Scope(const ChangeScope& s) : scope(s) {
      if (scope) scope(true);
    }
    ~Scope() {
      if (scope) scope(false);
    }
  };
  HResult hr;
  {
    Scope inside(changeScope_);
    hr = call();
  }
  if (!ZorasvcLib::Succeeded(hr) && onFailure_) onFailure_(member, hr, true);
  return hr;
}

HResult TCheckedZServer::AttachServer(const std::string& serverName, bool& result) {
  return Check("AttachServer", inner_.AttachServer(serverName, result));
}

HResult TCheckedZServer::DetachServer(bool& result) {
  return Check("DetachServer", inner_.DetachServer(result));
}

HResult TCheckedZServer::get_serverStarted(bool& result) {
  return Check("serverStarted", inner_.get_serverStarted(result));
}

HResult TCheckedZServer::StartServer(bool& result) {
  return Check("StartServer", inner_.StartServer(result));
}

HResult TCheckedZServer::StopServer(const std::string& stopType, bool& result) {
  return Check("StopServer", inner_.StopServer(stopType, result));
}

HResult TCheckedZServer::CancelStop(bool& result) {
  return Check("CancelStop", inner_.CancelStop(result));
}

HResult TCheckedZServer::get_serverSetting(std::string& result) {
  return Check("serverSetting", inner_.get_serverSetting(result));
}

HResult TCheckedZServer::get_serverConfig(std::string& result) {
  return Check("serverConfig", inner_.get_serverConfig(result));
}

HResult TCheckedZServer::put_serverConfig(const std::string& newVal) {
  return Change("serverConfig", [&] { return inner_.put_serverConfig(newVal); });
}

HResult TCheckedZServer::GetGroupConfig(const std::string& groupName, std::string& result) {
  return Check("GetGroupConfig", inner_.GetGroupConfig(groupName, result));
}

HResult TCheckedZServer::SetGroupConfig(const std::string& groupName, const std::string& newVal, bool& result) {
  return Change("SetGroupConfig", [&] { return inner_.SetGroupConfig(groupName, newVal, result); });
}

HResult TCheckedZServer::GetUserConfig(const std::string& userName, std::string& result) {
  return Check("GetUserConfig", inner_.GetUserConfig(userName, result));
}

HResult TCheckedZServer::SetUserConfig(const std::string& userName, const std::string& newVal, bool& result) {
  return Change("SetUserConfig", [&] { return inner_.SetUserConfig(userName, newVal, result); });
}

HResult TCheckedZServer::ChangeUserName(const std::string& curName, const std::string& newName, bool& result) {
  return Change("ChangeUserName", [&] { return inner_.ChangeUserName(curName, newName, result); });
}

HResult TCheckedZServer::ChangeGroupName(const std::string& curName, const std::string& newName, bool& result) {
  return Change("ChangeGroupName", [&] { return inner_.ChangeGroupName(curName, newName, result); });
}

HResult TCheckedZServer::ChangeUserGroup(const std::string& userName, const std::string& groupName, bool& result) {
  return Change("ChangeUserGroup", [&] { return inner_.ChangeUserGroup(userName, groupName, result); });
}

HResult TCheckedZServer::AddUser(const std::string& userName, const std::string& groupName, const std::string& newVal,
                                 bool& result) {
  return Change("AddUser", [&] { return inner_.AddUser(userName, groupName, newVal, result); });
}

HResult TCheckedZServer::AddGroup(const std::string& groupName, const std::string& newVal, bool& result) {
  return Change("AddGroup", [&] { return inner_.AddGroup(groupName, newVal, result); });
}

HResult TCheckedZServer::DeleteUser(const std::string& userName, bool& result) {
  return Change("DeleteUser", [&] { return inner_.DeleteUser(userName, result); });
}

HResult TCheckedZServer::DeleteGroup(const std::string& groupName, bool& result) {
  return Change("DeleteGroup", [&] { return inner_.DeleteGroup(groupName, result); });
}

HResult TCheckedZServer::ChangeUserStat(const std::string& userName, const std::string& statItem, int64_t statValue,
                                        bool& result) {
  return Change("ChangeUserStat", [&] { return inner_.ChangeUserStat(userName, statItem, statValue, result); });
}

HResult TCheckedZServer::SaveServerStat(bool& result) {
  return Check("SaveServerStat", inner_.SaveServerStat(result));
}

HResult TCheckedZServer::StartEvent(bool& result) {
  return Check("StartEvent", inner_.StartEvent(result));
}

HResult TCheckedZServer::StopEvent(bool& result) {
  return Check("StopEvent", inner_.StopEvent(result));
}

HResult TCheckedZServer::PauseEvent(bool& result) {
  return Check("PauseEvent", inner_.PauseEvent(result));
}

HResult TCheckedZServer::ContinueEvent(bool& result) {
  return Check("ContinueEvent", inner_.ContinueEvent(result));
}

HResult TCheckedZServer::GetConns(uint32_t& result) {
  return Check("GetConns", inner_.GetConns(result));
}

HResult TCheckedZServer::GetConnsId(Variant& connsId, bool& result) {
  return Check("GetConnsId", inner_.GetConnsId(connsId, result));
}

HResult TCheckedZServer::IsConnOver(uint32_t id, bool& result) {
  return Check("IsConnOver", inner_.IsConnOver(id, result));
}

HResult TCheckedZServer::GetConnInfo(uint32_t id, Variant& connInfo, bool& result) {
  return Check("GetConnInfo", inner_.GetConnInfo(id, connInfo, result));
}

HResult TCheckedZServer::GetConnActivity(uint32_t id, uint32_t& activity, bool& result) {
  return Check("GetConnActivity", inner_.GetConnActivity(id, activity, result));
}

HResult TCheckedZServer::GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file, bool& result) {
  return Check("GetConnActivityEx", inner_.GetConnActivityEx(id, activity, file, result));
}

HResult TCheckedZServer::SpyConn(uint32_t id, bool& result) {
  return Check("SpyConn", inner_.SpyConn(id, result));
}

HResult TCheckedZServer::StopSpy(uint32_t id, bool& result) {
  return Check("StopSpy", inner_.StopSpy(id, result));
}

HResult TCheckedZServer::KillConn(uint32_t id, uint32_t banSeconds, bool& result) {
  return Check("KillConn", inner_.KillConn(id, banSeconds, result));
}

HResult TCheckedZServer::StopTransfer(uint32_t id, bool& result) {
  return Check("StopTransfer", inner_.StopTransfer(id, result));
}

HResult TCheckedZServer::GetServerStat(Variant& stat, bool& result) {
  return Check("GetServerStat", inner_.GetServerStat(stat, result));
}

HResult TCheckedZServer::GetUserStat(const std::string& user, Variant& stat, bool& result) {
  return Check("GetUserStat", inner_.GetUserStat(user, stat, result));
}

HResult TCheckedZServer::GetConnStat(uint32_t id, Variant& stat, bool& result) {
  return Check("GetConnStat", inner_.GetConnStat(id, stat, result));
}

HResult TCheckedZServer::GetServerTempStatandReset(int64_t& downloadBytes, int64_t& uploadBytes, bool& result) {
  return Check("GetServerTempStatandReset", inner_.GetServerTempStatandReset(downloadBytes, uploadBytes, result));
}

HResult TCheckedZServer::GetConnTempStatandReset(uint32_t id, int64_t& downloadBytes, int64_t& uploadBytes,
                                                 bool& result) {
  return Check("GetConnTempStatandReset", inner_.GetConnTempStatandReset(id, downloadBytes, uploadBytes, result));
}

HResult TCheckedZServer::UpdateDirCache() {
  return Check("UpdateDirCache", inner_.UpdateDirCache());
}

HResult TCheckedZServer::get_serverEventConfig(std::string& result) {
  return Check("serverEventConfig", inner_.get_serverEventConfig(result));
}

HResult TCheckedZServer::put_serverEventConfig(const std::string& newVal) {
  return Change("serverEventConfig", [&] { return inner_.put_serverEventConfig(newVal); });
}

HResult TCheckedZServer::get_serverReplyConfig(std::string& result) {
  return Check("serverReplyConfig", inner_.get_serverReplyConfig(result));
}

HResult TCheckedZServer::put_serverReplyConfig(const std::string& newVal) {
  return Change("serverReplyConfig", [&] { return inner_.put_serverReplyConfig(newVal); });
}

HResult TCheckedZServer::AuthUser(const std::string& userName, const std::string& userPassword, bool& result) {
  return Check("AuthUser", inner_.AuthUser(userName, userPassword, result));
}

HResult TCheckedZServer::ChangeUserPassword(const std::string& userName, const std::string& newPassword, bool& result) {
  return Change("ChangeUserPassword", [&] { return inner_.ChangeUserPassword(userName, newPassword, result); });
}
}  // namespace ZORASRV
