#pragma once

// ZoradProxy: IZorad over an AutomationClient connected with the class
// "Zorad"; the counterpart of ZServerProxy (zserver_proxy.h, whose rules
// it fills its out values by) for IZorad's members.

#include <memory>

#include "idl/izorad.h"
#include "idl/parameter_list.h"
#include "platform/ipc/automation_client.h"

namespace platform::ipc {

class ZoradProxy : public ZorasvcLib::IZorad {
 public:
  explicit ZoradProxy(std::shared_ptr<AutomationClient> client);

  AutomationClient& Client() { return *client_; }

#define ZORAD_MEMBER(NAME, DISPID, USE, ...) ZorasvcLib::HResult NAME IDL_PARAMETERS(__VA_ARGS__) override;
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER

 private:
  std::shared_ptr<AutomationClient> client_;
};

}  // namespace platform::ipc
