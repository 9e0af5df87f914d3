#include "platform/ipc/zserver_proxy.h"

#include <utility>

#include "idl/parameter_list.h"
#include "platform/ipc/member_call.h"

namespace platform::ipc {

using ZorasvcLib::HResult;

ZServerProxy::ZServerProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {}

#define ZSERVER_MEMBER(NAME, DISPID, USE, ...)                                                              \
  HResult ZServerProxy::NAME IDL_PARAMETERS(__VA_ARGS__) {                                                  \
    return CallOverSocket(*client_, ZorasvcLib::ZServerMembers(), &ZorasvcLib::IZServer::NAME, #NAME,       \
                          ZorasvcLib::MemberUse::USE __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__));            \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

}  // namespace platform::ipc
