/*
 * Implements IZorad over the socket: including zorad_members.def expands one method per member,
 * each handing client_, the Zorad member table, the member pointer, its name and use to
 * CallOverSocket.
 */
#include "platform/ipc/zorad_proxy.h"

#include <utility>

#include "platform/ipc/member_call.h"

namespace platform::ipc {

using ZorasvcLib::HResult;

ZoradProxy::ZoradProxy(std::shared_ptr<AutomationClient> client) : client_(std::move(client)) {}

// __VA_OPT__ drops the comma before the arguments for a member without parameters.
#define ZORAD_MEMBER(NAME, DISPID, USE, ...)                                                           \
  HResult ZoradProxy::NAME IDL_PARAMETERS(__VA_ARGS__) {                                               \
    return CallOverSocket(*client_, ZorasvcLib::ZoradMembers(), &ZorasvcLib::IZorad::NAME, #NAME,      \
                          ZorasvcLib::MemberUse::USE __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__));       \
  }
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER

}  // namespace platform::ipc
