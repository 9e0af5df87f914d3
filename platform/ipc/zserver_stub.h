#pragma once

// ZServerStub: the engine side of a ZServer connection. It turns each call
// that arrives on the socket into the call of the same IZServer member and
// the member's answer into the answer line's values:
//   result  Bool true/false; UInt32 a number; String the text, or null when
//           the member answered S_FALSE (no text was produced);
//   out     each out value, or null where the member did not set it: every
//           out after S_FALSE, a String out after a false result, and an
//           empty Variant.
// Out values are passed to the member cleared (0, empty text, empty
// Variant), as a COM caller's would be.

#include <functional>
#include <memory>

#include "idl/izserver.h"
#include "platform/ipc/automation_object.h"

namespace platform::ipc {

class ZServerStub : public AutomationObject {
 public:
  // |released| (may be empty) runs when the connection ends: the object's
  // final release.
  explicit ZServerStub(std::shared_ptr<ZorasvcLib::IZServer> server, std::function<void()> released = {});

  std::span<const ZorasvcLib::WireMember> Members() const override;
  Answer Invoke(const ZorasvcLib::WireMember& member, const nlohmann::json& args) override;
  void Disconnected() override;

 private:
  std::shared_ptr<ZorasvcLib::IZServer> server_;
  std::function<void()> released_;
};

}  // namespace platform::ipc
