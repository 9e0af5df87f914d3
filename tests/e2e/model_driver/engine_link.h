#pragma once

// TEngineLink: the administration model's way to a running engine for the
// end-to-end driver: one automation connection holding a ZServer object,
// attached to the engine's server, handed to the configuration objects as
// their IZServerSource. Each request waits for its answer (the driver has
// no loop to go on with), over the socket client of platform/ipc.

#include <memory>
#include <string>

#include "admin/model/zserver_source_testing.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/zserver_proxy.h"

namespace ZORASRV::model_driver {

class TEngineLink : public testing::TAnsweringSource {
 public:
  TEngineLink();

  // Connects to |socketPath|, creates the ZServer object and attaches it to
  // the server "default". False with |error| set when any step fails.
  bool Connect(const std::string& socketPath, std::string& error);

  // The attached interface; null before a successful Connect.
  ZorasvcLib::IZServer* Server() override;

 private:
  std::shared_ptr<platform::ipc::AutomationClient> client_;
  std::unique_ptr<platform::ipc::ZServerProxy> proxy_;
  bool attached_ = false;
};

}  // namespace ZORASRV::model_driver
