#include "platform/ipc/zorad_proxy.h"

#include <utility>

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::WireKind;

ZoradProxy::ZoradProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {}

HResult ZoradProxy::Reserve(uint32_t reserved, bool& result) {
  result = false;
  const auto* member = ZorasvcLib::FindMember(ZorasvcLib::ZoradMembers(), "Reserve", WireKind::kCall);
  WireIncoming answer;
  const HResult hr = client_->Call(*member, json::array({reserved}), answer);
  result = hr == ZorasvcLib::S_OK && answer.result.is_boolean() && answer.result.get<bool>();
  return hr;
}

HResult ZoradProxy::get_serverNames(std::string& result) {
  const auto* member = ZorasvcLib::FindMember(ZorasvcLib::ZoradMembers(), "serverNames", WireKind::kGet);
  WireIncoming answer;
  const HResult hr = client_->Call(*member, json::array(), answer);
  if (hr == ZorasvcLib::S_OK && answer.result.is_string()) result = answer.result.get<std::string>();
  return hr;
}

}  // namespace platform::ipc
