#include "platform/ipc/zserver_request.h"

namespace platform::ipc::zserver_values {

const ZorasvcLib::WireMember* FindZServerMember(std::string_view cppName) {
  return ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), ZorasvcLib::WireNameOf(cppName),
                                ZorasvcLib::WireKindOf(cppName));
}

}  // namespace platform::ipc::zserver_values
