#include "platform/ipc/zorad_stub.h"

#include <utility>

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::WireMember;

ZoradStub::ZoradStub(std::shared_ptr<ZorasvcLib::IZorad> engine) : engine_(std::move(engine)) {}

std::span<const WireMember> ZoradStub::Members() const { return ZorasvcLib::ZoradMembers(); }

AutomationObject::Answer ZoradStub::Invoke(const WireMember& member, const json& args) {
  Answer answer;
  switch (member.dispid) {
    case 1: {
      bool result = false;
      answer.hr = engine_->Reserve(args[0].get<uint32_t>(), result);
      answer.result = result;
      break;
    }
    case 2: {
      std::string names;
      answer.hr = engine_->get_serverNames(names);
      answer.result = answer.hr == ZorasvcLib::S_OK ? json(names) : json(nullptr);
      break;
    }
    default:
      answer.hr = ZorasvcLib::S_FALSE;
      break;
  }
  return answer;
}

}  // namespace platform::ipc
