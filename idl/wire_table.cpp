/*
 * Builds the member and event tables at compile time from the .def rows, taking each row's shape
 * from its C++ signature, and searches them linearly. Members are matched by wire name and kind,
 * and events by dispatch identifier; a miss returns nullptr.
 */
#include "idl/wire_table.h"

#include <string>

#include "idl/member_signature.h"
#include "idl/parameter_list.h"

namespace ZorasvcLib {
namespace {

using enum WireKind;

// Rows get_X and put_X both take the wire name X and differ only in their kind.
constexpr WireMember kZServerMembers[] = {
#define ZSERVER_MEMBER(NAME, DISPID, USE, ...) \
  MemberSignature<HResult IDL_PARAMETERS(__VA_ARGS__)>::Row(#NAME, DISPID),
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
};

constexpr WireMember kZoradMembers[] = {
#define ZORAD_MEMBER(NAME, DISPID, USE, ...) MemberSignature<HResult IDL_PARAMETERS(__VA_ARGS__)>::Row(#NAME, DISPID),
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER
};

constexpr WireEvent kZServerEvents[] = {
#define ZSERVER_EVENT(NAME, DISPID, USE, ...) EventSignature<void IDL_PARAMETERS(__VA_ARGS__)>::Row(#NAME, DISPID),
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
};

}  // namespace

std::span<const WireMember> ZServerMembers() { return kZServerMembers; }
std::span<const WireMember> ZoradMembers() { return kZoradMembers; }
std::span<const WireEvent> ZServerEvents() { return kZServerEvents; }

const WireMember* FindMember(std::span<const WireMember> table, std::string_view name,
                             WireKind kind) {
  for (const WireMember& member : table)
    if (member.kind == kind && member.name == name) return &member;
  return nullptr;
}

const WireEvent* FindEvent(std::span<const WireEvent> table, int32_t dispid) {
  // The first event with a matching dispatch identifier is returned; its name is not checked.
  for (const WireEvent& event : table)
    if (event.dispid == dispid) return &event;
  return nullptr;
}

std::string_view WireKindName(WireKind kind) {
  switch (kind) {
    case kCall: return "call";
    case kGet: return "get";
    case kPut: return "put";
  }
  // This is reached only for a value outside the three kinds, and such a value reads as a call.
  return "call";
}

}  // namespace ZorasvcLib
