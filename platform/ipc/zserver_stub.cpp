#include "platform/ipc/zserver_stub.h"

#include <utility>

#include "idl/member_signature.h"
#include "platform/ipc/member_call.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::IZServer;
using ZorasvcLib::WireMember;

ZServerStub::ZServerStub(std::shared_ptr<IZServer> server, std::function<void()> released)
    : server_(std::move(server)), released_(std::move(released)) {}

std::span<const WireMember> ZServerStub::Members() const { return ZorasvcLib::ZServerMembers(); }

AutomationObject::Answer ZServerStub::Invoke(const WireMember& member, const json& args) {
#define ZSERVER_MEMBER(NAME, DISPID, USE, ...)                              \
  if (member.dispid == DISPID && member.kind == ZorasvcLib::WireKindOf(#NAME)) \
    return AnswerFromObject(*server_, &IZServer::NAME, args);
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
  return NoSuchMemberAnswer();
}

void ZServerStub::Disconnected() {
  if (released_) released_();
}

}  // namespace platform::ipc
