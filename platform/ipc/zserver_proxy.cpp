#include "platform/ipc/zserver_proxy.h"

#include <cstddef>
#include <string>
#include <utility>

#include "platform/ipc/zserver_request.h"

namespace platform::ipc {

using ZorasvcLib::HResult;

ZServerProxy::ZServerProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {}

template <typename... P>
HResult ZServerProxy::Forward(HResult (ZorasvcLib::IZServer::*)(P...), std::string_view name, ZorasvcLib::MemberUse use,
                              std::type_identity_t<P>... values) {
  WireIncoming answer;
  HResult hr = ZorasvcLib::E_FAIL;
  if (const ZorasvcLib::WireMember* member = zserver_values::FindZServerMember(name))
    hr = client_->Call(*member, zserver_values::ComposeArgs<P...>(values...), answer);
  zserver_values::FillOuts<P...>(use, answer, hr, values...);
  return hr;
}

#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...)                                      \
  HResult ZServerProxy::NAME PARAMS {                                                       \
    return Forward(&ZorasvcLib::IZServer::NAME, #NAME, ZorasvcLib::MemberUse::USE __VA_OPT__(, ) __VA_ARGS__); \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

}  // namespace platform::ipc
