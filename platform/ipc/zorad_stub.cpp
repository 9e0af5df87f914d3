#include "platform/ipc/zorad_stub.h"

#include <utility>

#include "idl/member_signature.h"
#include "platform/ipc/member_call.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::IZorad;
using ZorasvcLib::WireMember;

ZoradStub::ZoradStub(std::shared_ptr<IZorad> engine) : engine_(std::move(engine)) {}

std::span<const WireMember> ZoradStub::Members() const { return ZorasvcLib::ZoradMembers(); }

AutomationObject::Answer ZoradStub::Invoke(const WireMember& member, const json& args) {
#define ZORAD_MEMBER(NAME, DISPID, USE, ...)                                   \
  if (member.dispid == DISPID && member.kind == ZorasvcLib::WireKindOf(#NAME)) \
    return AnswerFromObject(*engine_, &IZorad::NAME, args);
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER
  return NoSuchMemberAnswer();
}

}  // namespace platform::ipc
