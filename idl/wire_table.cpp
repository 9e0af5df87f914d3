#include "idl/wire_table.h"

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

constexpr std::array<WireMember, 48> kZServerMembers = {{
    BoolCall("AttachServer", 1, {kString, N, N}, 1),
    BoolCall("DetachServer", 2),
    {"serverStarted", 3, kGet, 0, {N, N, N}, 0, {N, N}, kBool},
    BoolCall("StartServer", 4),
    BoolCall("StopServer", 5, {kString, N, N}, 1),
    BoolCall("CancelStop", 6),
    {"serverSetting", 7, kGet, 0, {N, N, N}, 0, {N, N}, kString},
    {"serverConfig", 8, kGet, 0, {N, N, N}, 0, {N, N}, kString},
    {"serverConfig", 8, kPut, 1, {kString, N, N}, 0, {N, N}, kNone},
    {"GetGroupConfig", 9, kCall, 1, {kString, N, N}, 0, {N, N}, kString},
    BoolCall("SetGroupConfig", 10, {kString, kString, N}, 2),
    {"GetUserConfig", 11, kCall, 1, {kString, N, N}, 0, {N, N}, kString},
    BoolCall("SetUserConfig", 12, {kString, kString, N}, 2),
    BoolCall("ChangeUserName", 13, {kString, kString, N}, 2),
    BoolCall("ChangeGroupName", 14, {kString, kString, N}, 2),
    BoolCall("ChangeUserGroup", 15, {kString, kString, N}, 2),
    BoolCall("AddUser", 16, {kString, kString, kString}, 3),
    BoolCall("AddGroup", 17, {kString, kString, N}, 2),
    BoolCall("DeleteUser", 18, {kString, N, N}, 1),
    BoolCall("DeleteGroup", 19, {kString, N, N}, 1),
    BoolCall("ChangeUserStat", 20, {kString, kString, kInt64}, 3),
    BoolCall("SaveServerStat", 21),
    BoolCall("StartEvent", 22),
    BoolCall("StopEvent", 23),
    BoolCall("PauseEvent", 24),
    BoolCall("ContinueEvent", 25),
    {"GetConns", 26, kCall, 0, {N, N, N}, 0, {N, N}, kUInt32},
    {"GetConnsId", 27, kCall, 0, {N, N, N}, 1, {kVariant, N}, kBool},
    BoolCall("IsConnOver", 28, {kUInt32, N, N}, 1),
    {"GetConnInfo", 29, kCall, 1, {kUInt32, N, N}, 1, {kVariant, N}, kBool},
    {"GetConnActivity", 30, kCall, 1, {kUInt32, N, N}, 1, {kUInt32, N}, kBool},
    {"GetConnActivityEx", 31, kCall, 1, {kUInt32, N, N}, 2, {kUInt32, kString}, kBool},
    BoolCall("SpyConn", 32, {kUInt32, N, N}, 1),
    BoolCall("StopSpy", 33, {kUInt32, N, N}, 1),
    BoolCall("KillConn", 34, {kUInt32, kUInt32, N}, 2),
    BoolCall("StopTransfer", 35, {kUInt32, N, N}, 1),
    {"GetServerStat", 36, kCall, 0, {N, N, N}, 1, {kVariant, N}, kBool},
    {"GetUserStat", 37, kCall, 1, {kString, N, N}, 1, {kVariant, N}, kBool},
    {"GetConnStat", 38, kCall, 1, {kUInt32, N, N}, 1, {kVariant, N}, kBool},
    {"GetServerTempStatandReset", 39, kCall, 0, {N, N, N}, 2, {kInt64, kInt64}, kBool},
    {"GetConnTempStatandReset", 40, kCall, 1, {kUInt32, N, N}, 2, {kInt64, kInt64}, kBool},
    {"UpdateDirCache", 41, kCall, 0, {N, N, N}, 0, {N, N}, kNone},
    {"serverEventConfig", 42, kGet, 0, {N, N, N}, 0, {N, N}, kString},
    {"serverEventConfig", 42, kPut, 1, {kString, N, N}, 0, {N, N}, kNone},
    {"serverReplyConfig", 43, kGet, 0, {N, N, N}, 0, {N, N}, kString},
    {"serverReplyConfig", 43, kPut, 1, {kString, N, N}, 0, {N, N}, kNone},
    BoolCall("AuthUser", 44, {kString, kString, N}, 2),
    BoolCall("ChangeUserPassword", 45, {kString, kString, N}, 2),
}};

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

constexpr std::array<WireEvent, 1> kZoradEvents = {{
    {"SysMessage", 1, 3, {kUInt32, kString, kString, N}},
}};

}  // namespace

std::span<const WireMember> ZServerMembers() { return kZServerMembers; }
std::span<const WireMember> ZoradMembers() { return kZoradMembers; }
std::span<const WireEvent> ZServerEvents() { return kZServerEvents; }
std::span<const WireEvent> ZoradEvents() { return kZoradEvents; }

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
