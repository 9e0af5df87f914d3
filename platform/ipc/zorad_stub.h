#pragma once

// ZoradStub: the engine side of a Zorad connection; the counterpart of
// ZServerStub (zserver_stub.h, whose rules it answers by) for IZorad's
// members.

#include <memory>

#include "idl/izorad.h"
#include "platform/ipc/automation_object.h"

namespace platform::ipc {

class ZoradStub : public AutomationObject {
 public:
  explicit ZoradStub(std::shared_ptr<ZorasvcLib::IZorad> engine);

  std::span<const ZorasvcLib::WireMember> Members() const override;
  Answer Invoke(const ZorasvcLib::WireMember& member, const nlohmann::json& args) override;

 private:
  std::shared_ptr<ZorasvcLib::IZorad> engine_;
};

}  // namespace platform::ipc
