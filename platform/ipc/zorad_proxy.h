#pragma once

// ZoradProxy: IZorad over an AutomationClient connected with the class
// "Zorad"; the counterpart of ZServerProxy for its two members.

#include <memory>

#include "idl/izorad.h"
#include "platform/ipc/automation_client.h"

namespace platform::ipc {

class ZoradProxy : public ZorasvcLib::IZorad {
 public:
  explicit ZoradProxy(std::shared_ptr<AutomationClient> client);

  AutomationClient& Client() { return *client_; }

  ZorasvcLib::HResult Reserve(uint32_t reserved, bool& result) override;
  ZorasvcLib::HResult get_serverNames(std::string& result) override;

 private:
  std::shared_ptr<AutomationClient> client_;
};

}  // namespace platform::ipc
