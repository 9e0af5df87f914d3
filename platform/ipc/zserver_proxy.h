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

#include "idl/izserver.h"
#include "idl/parameter_list.h"
#include "platform/ipc/automation_client.h"

namespace platform::ipc {

class ZServerProxy : public ZorasvcLib::IZServer {
 public:
  // Uses |client|, which must be connected to a ZServer object.
  explicit ZServerProxy(std::shared_ptr<AutomationClient> client);

  AutomationClient& Client() { return *client_; }

#define ZSERVER_MEMBER(NAME, DISPID, USE, ...) ZorasvcLib::HResult NAME IDL_PARAMETERS(__VA_ARGS__) override;
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

 private:
  std::shared_ptr<AutomationClient> client_;
};

}  // namespace platform::ipc
