#include "platform/ipc/zserver_proxy.h"

#include <cstddef>
#include <string>
#include <utility>

#include "platform/ipc/event_reader.h"
#include "platform/ipc/variant_json.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::Variant;

namespace {

// Out value |index| when the call succeeded and the engine set it.
const json* Out(HResult hr, const WireIncoming& answer, size_t index) {
  if (hr != ZorasvcLib::S_OK || index >= answer.outs.size() || answer.outs[index].is_null()) return nullptr;
  return &answer.outs[index];
}

void SetOut(const json* value, uint32_t& out) {
  if (value && value->is_number_unsigned() && value->get<uint64_t>() <= 0xFFFFFFFFu) out = value->get<uint32_t>();
}

void SetOut(const json* value, int64_t& out) {
  if (value && value->is_number_integer()) out = value->get<int64_t>();
}

void SetOut(const json* value, std::string& out) {
  if (value && value->is_string()) out = value->get<std::string>();
}

void SetOut(const json* value, Variant& out) {
  Variant read;
  if (value && VariantFromJson(*value, read)) out = std::move(read);
}

// A bool result is false unless the engine answered true; a number result
// is 0 unless the engine answered one; a text result is the caller's
// unless the engine answered one.
void SetResult(const WireIncoming& answer, HResult, bool& result) {
  result = answer.hr == ZorasvcLib::S_OK && answer.result.is_boolean() && answer.result.get<bool>();
}

void SetResult(const WireIncoming& answer, HResult hr, uint32_t& result) {
  result = 0;
  if (hr == ZorasvcLib::S_OK) SetOut(&answer.result, result);
}

void SetResult(const WireIncoming& answer, HResult hr, std::string& result) {
  if (hr == ZorasvcLib::S_OK) SetOut(&answer.result, result);
}

template <typename P, typename T>
void AddArg(json& args, const T& value) {
  if constexpr (!ZorasvcLib::kIsOut<P>) args.push_back(value);
}

}  // namespace

ZServerProxy::ZServerProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {
  client_->SetEventHandler([this](const WireIncoming& event) { OnEvent(event); });
}

void ZServerProxy::OnEvent(const WireIncoming& event) {
  if (sink_) DeliverZServerEvent(event, *sink_);
}

template <typename... P>
HResult ZServerProxy::Forward(HResult (ZorasvcLib::IZServer::*)(P...), std::string_view name,
                              ZorasvcLib::MemberUse use, std::type_identity_t<P>... values) {
  json args = json::array();
  (AddArg<P>(args, values), ...);
  WireIncoming answer;
  HResult hr = ZorasvcLib::E_FAIL;
  const ZorasvcLib::WireMember* member =
      ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), ZorasvcLib::WireNameOf(name), ZorasvcLib::WireKindOf(name));
  if (member != nullptr) hr = client_->Call(*member, args, answer);
  size_t outIndex = 0;
  auto fill = [&]<typename Q, size_t I>(auto& value) {
    if constexpr (!ZorasvcLib::kIsOut<Q>) {
      return;
    } else if constexpr (I + 1 == sizeof...(P)) {
      SetResult(answer, hr, value);
    } else if (use == ZorasvcLib::MemberUse::kList && hr == ZorasvcLib::S_OK && outIndex < answer.outs.size()) {
      SetOut(&answer.outs[outIndex++], value);
    } else {
      SetOut(Out(hr, answer, outIndex++), value);
    }
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    (fill.template operator()<P, I>(values), ...);
  }(std::index_sequence_for<P...>{});
  return hr;
}

#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...)                                      \
  HResult ZServerProxy::NAME PARAMS {                                                       \
    return Forward(&ZorasvcLib::IZServer::NAME, #NAME, ZorasvcLib::MemberUse::USE __VA_OPT__(, ) __VA_ARGS__); \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

}  // namespace platform::ipc
