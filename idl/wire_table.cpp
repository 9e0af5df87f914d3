#include "idl/wire_table.h"

#include <string>

#include "idl/member_signature.h"

namespace ZorasvcLib {
namespace {

using enum WireKind;
using enum WireType;

constexpr WireType N = kNone;

// Shorthands for the rows: a method answering a VARIANT_BOOL is the common
// shape.
constexpr WireMember BoolCall(std::string_view name, int32_t dispid,
                              std::array<WireType, 3> args = {N, N, N}, uint8_t argCount = 0) {
  return {name, dispid, kCall, argCount, args, 0, {N, N}, kBool};
}

constexpr WireMember kZServerMembers[] = {
#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...) MemberSignature<HResult PARAMS>::Row(#NAME, DISPID),
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
};

constexpr std::array<WireMember, 2> kZoradMembers = {{
    BoolCall("Reserve", 1, {kUInt32, N, N}, 1),
    {"serverNames", 2, kGet, 0, {N, N, N}, 0, {N, N}, kString},
}};

constexpr std::array<WireEvent, 15> kZServerEvents = {{
    {"SysMessage", 1, 2, {kUInt32, kString, N, N}},
    {"ServerStart", 2, 3, {kUInt32, kUInt32, kUInt32, N}},
    {"ServerStop", 3, 0, {N, N, N, N}},
    {"NewConnection", 4, 2, {kUInt32, kUInt32, N, N}},
    {"DisConnect", 5, 2, {kUInt32, kVariant, N, N}},
    {"Login", 6, 2, {kUInt32, kString, N, N}},
    {"ClientCmd", 7, 2, {kUInt32, kString, N, N}},
    {"ServerReply", 8, 2, {kUInt32, kString, N, N}},
    {"ChangeDir", 9, 2, {kUInt32, kString, N, N}},
    {"BeginSendFile", 10, 2, {kUInt32, kString, N, N}},
    {"BeginRecvFile", 11, 2, {kUInt32, kString, N, N}},
    {"SendFileOver", 12, 4, {kUInt32, kString, kInt64, kUInt32}},
    {"RecvFileOver", 13, 4, {kUInt32, kString, kInt64, kUInt32}},
    {"DenyConnection", 14, 2, {kUInt32, kInt32, N, N}},
    {"UserMessage", 15, 2, {kUInt32, kString, N, N}},
}};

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
  return "call";
}

}  // namespace ZorasvcLib
