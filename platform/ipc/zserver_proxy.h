#pragma once

// ZServerProxy: IZServer as the administration program calls it, carried
// over an AutomationClient connected with the class "ZServer". Each member
// is one synchronous call; its answer fills the result and the out values:
// on S_OK every value the engine sent, on S_FALSE only the bool result
// (false); a value the engine did not set (null) leaves the caller's as it
// was. When no answer comes the member returns E_FAIL and touches nothing
// but a bool result (false).
//
// Not thread-safe, like the client it uses.

#include <memory>
#include <string_view>
#include <type_traits>

#include "idl/izserver.h"
#include "idl/izserver_events.h"
#include "idl/member_signature.h"
#include "platform/ipc/automation_client.h"

namespace platform::ipc {

class ZServerProxy : public ZorasvcLib::IZServer {
 public:
  // Uses |client|, which must be connected to a ZServer object.
  explicit ZServerProxy(std::shared_ptr<AutomationClient> client);

  AutomationClient& Client() { return *client_; }

#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...) ZorasvcLib::HResult NAME PARAMS override;
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

 private:
  // Calls |member| over the socket with the in arguments among |values|
  // and fills its out values and result from the answer.
  template <typename... P>
  ZorasvcLib::HResult Forward(ZorasvcLib::HResult (ZorasvcLib::IZServer::*member)(P...), std::string_view name,
                              ZorasvcLib::MemberUse use, std::type_identity_t<P>... values);

  std::shared_ptr<AutomationClient> client_;
};

}  // namespace platform::ipc
