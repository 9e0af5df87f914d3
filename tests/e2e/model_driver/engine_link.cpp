#include "tests/e2e/model_driver/engine_link.h"

namespace ZORASRV::model_driver {

TEngineLink::TEngineLink()
    : client_(std::make_shared<platform::ipc::AutomationClient>()),
      proxy_(std::make_unique<platform::ipc::ZServerProxy>(client_)) {}

bool TEngineLink::Connect(const std::string& socketPath, std::string& error) {
  // Bounded well below the test's own limit, so a silent engine fails the
  // step instead of hanging it.
  client_->SetCallTimeout(30000);
  if (!client_->Connect(socketPath, "ZServer", &error)) return false;
  bool attached = false;
  if (proxy_->AttachServer("default", attached) != ZorasvcLib::S_OK || !attached) {
    error = "AttachServer failed";
    return false;
  }
  attached_ = true;
  return true;
}

ZorasvcLib::IZServer* TEngineLink::Server() { return attached_ ? proxy_.get() : nullptr; }

}  // namespace ZORASRV::model_driver
