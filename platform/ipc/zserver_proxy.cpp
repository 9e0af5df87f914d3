#include "platform/ipc/zserver_proxy.h"

#include <utility>

#include "platform/ipc/event_reader.h"
#include "platform/ipc/variant_json.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::Variant;
using ZorasvcLib::WireKind;

namespace {

constexpr WireKind kCall = WireKind::kCall;

bool SetBool(const WireIncoming& answer, bool& result) {
  result = answer.hr == ZorasvcLib::S_OK && answer.result.is_boolean() && answer.result.get<bool>();
  return true;
}

// Out value |index| when the call succeeded and the engine set it.
const json* Out(HResult hr, const WireIncoming& answer, size_t index) {
  if (hr != ZorasvcLib::S_OK || index >= answer.outs.size() || answer.outs[index].is_null()) return nullptr;
  return &answer.outs[index];
}

void SetWord(const json* value, uint32_t& out) {
  if (value && value->is_number_unsigned() && value->get<uint64_t>() <= 0xFFFFFFFFu) out = value->get<uint32_t>();
}

void SetWide(const json* value, int64_t& out) {
  if (value && value->is_number_integer()) out = value->get<int64_t>();
}

void SetText(const json* value, std::string& out) {
  if (value && value->is_string()) out = value->get<std::string>();
}

void SetVariant(const json* value, Variant& out) {
  Variant read;
  if (value && VariantFromJson(*value, read)) out = std::move(read);
}

}  // namespace

ZServerProxy::ZServerProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {
  client_->SetEventHandler([this](const WireIncoming& event) { OnEvent(event); });
}

void ZServerProxy::OnEvent(const WireIncoming& event) {
  if (sink_) DeliverZServerEvent(event, *sink_);
}

HResult ZServerProxy::Invoke(std::string_view name, WireKind kind, json args, WireIncoming& answer) {
  const ZorasvcLib::WireMember* member = ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), name, kind);
  if (member == nullptr) return ZorasvcLib::E_FAIL;
  return client_->Call(*member, args, answer);
}

HResult ZServerProxy::BoolMember(std::string_view name, json args, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke(name, kCall, std::move(args), answer);
  SetBool(answer, result);
  return hr;
}

HResult ZServerProxy::TextMember(std::string_view name, WireKind kind, json args, std::string& result) {
  WireIncoming answer;
  const HResult hr = Invoke(name, kind, std::move(args), answer);
  if (hr == ZorasvcLib::S_OK) SetText(&answer.result, result);
  return hr;
}

HResult ZServerProxy::Put(std::string_view name, const std::string& value) {
  WireIncoming answer;
  return Invoke(name, WireKind::kPut, json::array({value}), answer);
}

HResult ZServerProxy::VariantMember(std::string_view name, json args, Variant& out, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke(name, kCall, std::move(args), answer);
  SetBool(answer, result);
  SetVariant(Out(hr, answer, 0), out);
  return hr;
}

HResult ZServerProxy::AttachServer(const std::string& serverName, bool& result) {
  return BoolMember("AttachServer", json::array({serverName}), result);
}
HResult ZServerProxy::DetachServer(bool& result) { return BoolMember("DetachServer", json::array(), result); }
HResult ZServerProxy::get_serverStarted(bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("serverStarted", WireKind::kGet, json::array(), answer);
  SetBool(answer, result);
  return hr;
}
HResult ZServerProxy::StartServer(bool& result) { return BoolMember("StartServer", json::array(), result); }
HResult ZServerProxy::StopServer(const std::string& stopType, bool& result) {
  return BoolMember("StopServer", json::array({stopType}), result);
}
HResult ZServerProxy::CancelStop(bool& result) { return BoolMember("CancelStop", json::array(), result); }
HResult ZServerProxy::get_serverSetting(std::string& result) {
  return TextMember("serverSetting", WireKind::kGet, json::array(), result);
}
HResult ZServerProxy::get_serverConfig(std::string& result) {
  return TextMember("serverConfig", WireKind::kGet, json::array(), result);
}
HResult ZServerProxy::put_serverConfig(const std::string& newVal) { return Put("serverConfig", newVal); }
HResult ZServerProxy::GetGroupConfig(const std::string& groupName, std::string& result) {
  return TextMember("GetGroupConfig", kCall, json::array({groupName}), result);
}
HResult ZServerProxy::SetGroupConfig(const std::string& groupName, const std::string& newVal, bool& result) {
  return BoolMember("SetGroupConfig", json::array({groupName, newVal}), result);
}
HResult ZServerProxy::GetUserConfig(const std::string& userName, std::string& result) {
  return TextMember("GetUserConfig", kCall, json::array({userName}), result);
}
HResult ZServerProxy::SetUserConfig(const std::string& userName, const std::string& newVal, bool& result) {
  return BoolMember("SetUserConfig", json::array({userName, newVal}), result);
}
HResult ZServerProxy::ChangeUserName(const std::string& curName, const std::string& newName, bool& result) {
  return BoolMember("ChangeUserName", json::array({curName, newName}), result);
}
HResult ZServerProxy::ChangeGroupName(const std::string& curName, const std::string& newName, bool& result) {
  return BoolMember("ChangeGroupName", json::array({curName, newName}), result);
}
HResult ZServerProxy::ChangeUserGroup(const std::string& userName, const std::string& groupName, bool& result) {
  return BoolMember("ChangeUserGroup", json::array({userName, groupName}), result);
}
HResult ZServerProxy::AddUser(const std::string& userName, const std::string& groupName, const std::string& newVal,
                              bool& result) {
  return BoolMember("AddUser", json::array({userName, groupName, newVal}), result);
}
HResult ZServerProxy::AddGroup(const std::string& groupName, const std::string& newVal, bool& result) {
  return BoolMember("AddGroup", json::array({groupName, newVal}), result);
}
HResult ZServerProxy::DeleteUser(const std::string& userName, bool& result) {
  return BoolMember("DeleteUser", json::array({userName}), result);
}
HResult ZServerProxy::DeleteGroup(const std::string& groupName, bool& result) {
  return BoolMember("DeleteGroup", json::array({groupName}), result);
}
HResult ZServerProxy::ChangeUserStat(const std::string& userName, const std::string& statItem, int64_t statValue,
                                     bool& result) {
  return BoolMember("ChangeUserStat", json::array({userName, statItem, statValue}), result);
}
HResult ZServerProxy::SaveServerStat(bool& result) { return BoolMember("SaveServerStat", json::array(), result); }
HResult ZServerProxy::StartEvent(bool& result) { return BoolMember("StartEvent", json::array(), result); }
HResult ZServerProxy::StopEvent(bool& result) { return BoolMember("StopEvent", json::array(), result); }
HResult ZServerProxy::PauseEvent(bool& result) { return BoolMember("PauseEvent", json::array(), result); }
HResult ZServerProxy::ContinueEvent(bool& result) { return BoolMember("ContinueEvent", json::array(), result); }
HResult ZServerProxy::GetConns(uint32_t& result) {
  result = 0;
  WireIncoming answer;
  const HResult hr = Invoke("GetConns", kCall, json::array(), answer);
  if (hr == ZorasvcLib::S_OK) SetWord(&answer.result, result);
  return hr;
}
HResult ZServerProxy::GetConnsId(Variant& connsId, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("GetConnsId", kCall, json::array(), answer);
  SetBool(answer, result);
  // No open connection is an empty VARIANT, which the engine sends as null.
  if (hr == ZorasvcLib::S_OK && !answer.outs.empty()) SetVariant(&answer.outs[0], connsId);
  return hr;
}
HResult ZServerProxy::IsConnOver(uint32_t id, bool& result) {
  return BoolMember("IsConnOver", json::array({id}), result);
}
HResult ZServerProxy::GetConnInfo(uint32_t id, Variant& connInfo, bool& result) {
  return VariantMember("GetConnInfo", json::array({id}), connInfo, result);
}
HResult ZServerProxy::GetConnActivity(uint32_t id, uint32_t& activity, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("GetConnActivity", kCall, json::array({id}), answer);
  SetBool(answer, result);
  SetWord(Out(hr, answer, 0), activity);
  return hr;
}
HResult ZServerProxy::GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("GetConnActivityEx", kCall, json::array({id}), answer);
  SetBool(answer, result);
  SetWord(Out(hr, answer, 0), activity);
  SetText(Out(hr, answer, 1), file);
  return hr;
}
HResult ZServerProxy::SpyConn(uint32_t id, bool& result) { return BoolMember("SpyConn", json::array({id}), result); }
HResult ZServerProxy::StopSpy(uint32_t id, bool& result) { return BoolMember("StopSpy", json::array({id}), result); }
HResult ZServerProxy::KillConn(uint32_t id, uint32_t banSeconds, bool& result) {
  return BoolMember("KillConn", json::array({id, banSeconds}), result);
}
HResult ZServerProxy::StopTransfer(uint32_t id, bool& result) {
  return BoolMember("StopTransfer", json::array({id}), result);
}
HResult ZServerProxy::GetServerStat(Variant& stat, bool& result) {
  return VariantMember("GetServerStat", json::array(), stat, result);
}
HResult ZServerProxy::GetUserStat(const std::string& user, Variant& stat, bool& result) {
  return VariantMember("GetUserStat", json::array({user}), stat, result);
}
HResult ZServerProxy::GetConnStat(uint32_t id, Variant& stat, bool& result) {
  return VariantMember("GetConnStat", json::array({id}), stat, result);
}
HResult ZServerProxy::GetServerTempStatandReset(int64_t& downloadBytes, int64_t& uploadBytes, bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("GetServerTempStatandReset", kCall, json::array(), answer);
  SetBool(answer, result);
  SetWide(Out(hr, answer, 0), downloadBytes);
  SetWide(Out(hr, answer, 1), uploadBytes);
  return hr;
}
HResult ZServerProxy::GetConnTempStatandReset(uint32_t id, int64_t& downloadBytes, int64_t& uploadBytes,
                                              bool& result) {
  WireIncoming answer;
  const HResult hr = Invoke("GetConnTempStatandReset", kCall, json::array({id}), answer);
  SetBool(answer, result);
  SetWide(Out(hr, answer, 0), downloadBytes);
  SetWide(Out(hr, answer, 1), uploadBytes);
  return hr;
}
HResult ZServerProxy::UpdateDirCache() {
  WireIncoming answer;
  return Invoke("UpdateDirCache", kCall, json::array(), answer);
}
HResult ZServerProxy::get_serverEventConfig(std::string& result) {
  return TextMember("serverEventConfig", WireKind::kGet, json::array(), result);
}
HResult ZServerProxy::put_serverEventConfig(const std::string& newVal) { return Put("serverEventConfig", newVal); }
HResult ZServerProxy::get_serverReplyConfig(std::string& result) {
  return TextMember("serverReplyConfig", WireKind::kGet, json::array(), result);
}
HResult ZServerProxy::put_serverReplyConfig(const std::string& newVal) { return Put("serverReplyConfig", newVal); }
HResult ZServerProxy::AuthUser(const std::string& userName, const std::string& userPassword, bool& result) {
  return BoolMember("AuthUser", json::array({userName, userPassword}), result);
}
HResult ZServerProxy::ChangeUserPassword(const std::string& userName, const std::string& newPassword, bool& result) {
  return BoolMember("ChangeUserPassword", json::array({userName, newPassword}), result);
}

}  // namespace platform::ipc
