#pragma once

// Test helper: an IZServer that records every call in order and answers
// from a table. Unprogrammed members answer S_OK with a true result and
// leave out values as passed; getters of texts answer the empty text.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "idl/izserver.h"
#include "idl/wire_table.h"

namespace ZorasvcLib::testing {

struct RecordedCall {
  WireKind kind;
  std::string member;
  std::vector<std::string> args;

  // "SetUserConfig", "get serverConfig", "put serverConfig".
  std::string Signature() const {
    if (kind == WireKind::kCall) return member;
    return std::string(WireKindName(kind)) + " " + member;
  }
  bool operator==(const RecordedCall&) const = default;
};

class RecordingZServer : public IZServer {
 public:
  struct Answer {
    HResult hr = S_OK;
    bool result = true;
  };

  // Every later call of |signature| (as RecordedCall::Signature) answers so.
  void SetAnswer(const std::string& signature, HResult hr, bool result = true) {
    answers_[signature] = Answer{hr, result};
  }
  // What GetUserStat hands out when it answers true.
  Variant userStat;
  // What the text getters hand out.
  std::map<std::string, std::string> texts;

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  std::vector<std::string> Signatures() const {
    std::vector<std::string> out;
    for (const RecordedCall& call : calls_) out.push_back(call.Signature());
    return out;
  }
  void ClearCalls() { calls_.clear(); }

  HResult AttachServer(const std::string& serverName, bool& result) override {
    return Method("AttachServer", {serverName}, result);
  }
  HResult DetachServer(bool& result) override { return Method("DetachServer", {}, result); }
  HResult get_serverStarted(bool& result) override {
    return Record(WireKind::kGet, "serverStarted", {}, &result);
  }
  HResult StartServer(bool& result) override { return Method("StartServer", {}, result); }
  HResult StopServer(const std::string& stopType, bool& result) override {
    return Method("StopServer", {stopType}, result);
  }
  HResult CancelStop(bool& result) override { return Method("CancelStop", {}, result); }
  HResult get_serverSetting(std::string& result) override {
    return Text(WireKind::kGet, "serverSetting", {}, result);
  }
  HResult get_serverConfig(std::string& result) override {
    return Text(WireKind::kGet, "serverConfig", {}, result);
  }
  HResult put_serverConfig(const std::string& newVal) override {
    return Record(WireKind::kPut, "serverConfig", {newVal}, nullptr);
  }
  HResult GetGroupConfig(const std::string& groupName, std::string& result) override {
    return Text(WireKind::kCall, "GetGroupConfig", {groupName}, result);
  }
  HResult SetGroupConfig(const std::string& groupName, const std::string& newVal,
                         bool& result) override {
    return Method("SetGroupConfig", {groupName, newVal}, result);
  }
  HResult GetUserConfig(const std::string& userName, std::string& result) override {
    return Text(WireKind::kCall, "GetUserConfig", {userName}, result);
  }
  HResult SetUserConfig(const std::string& userName, const std::string& newVal,
                        bool& result) override {
    return Method("SetUserConfig", {userName, newVal}, result);
  }
  HResult ChangeUserName(const std::string& curName, const std::string& newName,
                         bool& result) override {
    return Method("ChangeUserName", {curName, newName}, result);
  }
  HResult ChangeGroupName(const std::string& curName, const std::string& newName,
                          bool& result) override {
    return Method("ChangeGroupName", {curName, newName}, result);
  }
  HResult ChangeUserGroup(const std::string& userName, const std::string& groupName,
                          bool& result) override {
    return Method("ChangeUserGroup", {userName, groupName}, result);
  }
  HResult AddUser(const std::string& userName, const std::string& groupName,
                  const std::string& newVal, bool& result) override {
    return Method("AddUser", {userName, groupName, newVal}, result);
  }
  HResult AddGroup(const std::string& groupName, const std::string& newVal,
                   bool& result) override {
    return Method("AddGroup", {groupName, newVal}, result);
  }
  HResult DeleteUser(const std::string& userName, bool& result) override {
    return Method("DeleteUser", {userName}, result);
  }
  HResult DeleteGroup(const std::string& groupName, bool& result) override {
    return Method("DeleteGroup", {groupName}, result);
  }
  HResult ChangeUserStat(const std::string& userName, const std::string& statItem,
                         int64_t statValue, bool& result) override {
    return Method("ChangeUserStat", {userName, statItem, std::to_string(statValue)}, result);
  }
  HResult SaveServerStat(bool& result) override { return Method("SaveServerStat", {}, result); }
  HResult StartEvent(bool& result) override { return Method("StartEvent", {}, result); }
  HResult StopEvent(bool& result) override { return Method("StopEvent", {}, result); }
  HResult PauseEvent(bool& result) override { return Method("PauseEvent", {}, result); }
  HResult ContinueEvent(bool& result) override { return Method("ContinueEvent", {}, result); }
  HResult GetConns(uint32_t& result) override {
    result = 0;
    return Record(WireKind::kCall, "GetConns", {}, nullptr);
  }
  HResult GetConnsId(Variant&, bool& result) override { return Method("GetConnsId", {}, result); }
  HResult IsConnOver(uint32_t id, bool& result) override {
    return Method("IsConnOver", {std::to_string(id)}, result);
  }
  HResult GetConnInfo(uint32_t id, Variant&, bool& result) override {
    return Method("GetConnInfo", {std::to_string(id)}, result);
  }
  HResult GetConnActivity(uint32_t id, uint32_t&, bool& result) override {
    return Method("GetConnActivity", {std::to_string(id)}, result);
  }
  HResult GetConnActivityEx(uint32_t id, uint32_t&, std::string&, bool& result) override {
    return Method("GetConnActivityEx", {std::to_string(id)}, result);
  }
  HResult SpyConn(uint32_t id, bool& result) override {
    return Method("SpyConn", {std::to_string(id)}, result);
  }
  HResult StopSpy(uint32_t id, bool& result) override {
    return Method("StopSpy", {std::to_string(id)}, result);
  }
  HResult KillConn(uint32_t id, uint32_t banSeconds, bool& result) override {
    return Method("KillConn", {std::to_string(id), std::to_string(banSeconds)}, result);
  }
  HResult StopTransfer(uint32_t id, bool& result) override {
    return Method("StopTransfer", {std::to_string(id)}, result);
  }
  HResult GetServerStat(Variant&, bool& result) override {
    return Method("GetServerStat", {}, result);
  }
  HResult GetUserStat(const std::string& user, Variant& stat, bool& result) override {
    HResult hr = Method("GetUserStat", {user}, result);
    if (hr == S_OK && result) stat = userStat;
    return hr;
  }
  HResult GetConnStat(uint32_t id, Variant&, bool& result) override {
    return Method("GetConnStat", {std::to_string(id)}, result);
  }
  HResult GetServerTempStatandReset(int64_t&, int64_t&, bool& result) override {
    return Method("GetServerTempStatandReset", {}, result);
  }
  HResult GetConnTempStatandReset(uint32_t id, int64_t&, int64_t&, bool& result) override {
    return Method("GetConnTempStatandReset", {std::to_string(id)}, result);
  }
  HResult UpdateDirCache() override { return Record(WireKind::kCall, "UpdateDirCache", {}, nullptr); }
  HResult get_serverEventConfig(std::string& result) override {
    return Text(WireKind::kGet, "serverEventConfig", {}, result);
  }
  HResult put_serverEventConfig(const std::string& newVal) override {
    return Record(WireKind::kPut, "serverEventConfig", {newVal}, nullptr);
  }
  HResult get_serverReplyConfig(std::string& result) override {
    return Text(WireKind::kGet, "serverReplyConfig", {}, result);
  }
  HResult put_serverReplyConfig(const std::string& newVal) override {
    return Record(WireKind::kPut, "serverReplyConfig", {newVal}, nullptr);
  }
  HResult AuthUser(const std::string& userName, const std::string& userPassword,
                   bool& result) override {
    return Method("AuthUser", {userName, userPassword}, result);
  }
  HResult ChangeUserPassword(const std::string& userName, const std::string& newPassword,
                             bool& result) override {
    return Method("ChangeUserPassword", {userName, newPassword}, result);
  }

 private:
  HResult Record(WireKind kind, std::string member, std::vector<std::string> args, bool* result) {
    calls_.push_back(RecordedCall{kind, std::move(member), std::move(args)});
    Answer answer;
    auto found = answers_.find(calls_.back().Signature());
    if (found != answers_.end()) answer = found->second;
    if (result) *result = answer.hr == S_OK && answer.result;
    return answer.hr;
  }
  HResult Method(std::string member, std::vector<std::string> args, bool& result) {
    return Record(WireKind::kCall, std::move(member), std::move(args), &result);
  }
  HResult Text(WireKind kind, std::string member, std::vector<std::string> args,
               std::string& result) {
    std::string key = member;
    HResult hr = Record(kind, std::move(member), std::move(args), nullptr);
    if (hr == S_OK) result = texts[key];
    return hr;
  }

  std::map<std::string, Answer> answers_;
  std::vector<RecordedCall> calls_;
};

}  // namespace ZorasvcLib::testing
