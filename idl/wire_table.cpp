#include "idl/wire_table.h"

namespace ZorasvcLib {
namespace {

using enum WireKind;
using enum WireType;

constexpr WireType N = None;

// Shorthands for the rows: a method answering a VARIANT_BOOL is the common
// shape.
constexpr WireMember BoolCall(std::string_view name, int32_t dispid,
                              std::array<WireType, 3> args = {N, N, N}, uint8_t argCount = 0) {
  return {name, dispid, Call, argCount, args, 0, {N, N}, Bool};
}

constexpr std::array<WireMember, 48> kZServerMembers = {{
    BoolCall("AttachServer", 1, {String, N, N}, 1),
    BoolCall("DetachServer", 2),
    {"serverStarted", 3, Get, 0, {N, N, N}, 0, {N, N}, Bool},
    BoolCall("StartServer", 4),
    BoolCall("StopServer", 5, {String, N, N}, 1),
    BoolCall("CancelStop", 6),
    {"serverSetting", 7, Get, 0, {N, N, N}, 0, {N, N}, String},
    {"serverConfig", 8, Get, 0, {N, N, N}, 0, {N, N}, String},
    {"serverConfig", 8, Put, 1, {String, N, N}, 0, {N, N}, None},
    {"GetGroupConfig", 9, Call, 1, {String, N, N}, 0, {N, N}, String},
    BoolCall("SetGroupConfig", 10, {String, String, N}, 2),
    {"GetUserConfig", 11, Call, 1, {String, N, N}, 0, {N, N}, String},
    BoolCall("SetUserConfig", 12, {String, String, N}, 2),
    BoolCall("ChangeUserName", 13, {String, String, N}, 2),
    BoolCall("ChangeGroupName", 14, {String, String, N}, 2),
    BoolCall("ChangeUserGroup", 15, {String, String, N}, 2),
    BoolCall("AddUser", 16, {String, String, String}, 3),
    BoolCall("AddGroup", 17, {String, String, N}, 2),
    BoolCall("DeleteUser", 18, {String, N, N}, 1),
    BoolCall("DeleteGroup", 19, {String, N, N}, 1),
    BoolCall("ChangeUserStat", 20, {String, String, Int64}, 3),
    BoolCall("SaveServerStat", 21),
    BoolCall("StartEvent", 22),
    BoolCall("StopEvent", 23),
    BoolCall("PauseEvent", 24),
    BoolCall("ContinueEvent", 25),
    {"GetConns", 26, Call, 0, {N, N, N}, 0, {N, N}, UInt32},
    {"GetConnsId", 27, Call, 0, {N, N, N}, 1, {Variant, N}, Bool},
    BoolCall("IsConnOver", 28, {UInt32, N, N}, 1),
    {"GetConnInfo", 29, Call, 1, {UInt32, N, N}, 1, {Variant, N}, Bool},
    {"GetConnActivity", 30, Call, 1, {UInt32, N, N}, 1, {UInt32, N}, Bool},
    {"GetConnActivityEx", 31, Call, 1, {UInt32, N, N}, 2, {UInt32, String}, Bool},
    BoolCall("SpyConn", 32, {UInt32, N, N}, 1),
    BoolCall("StopSpy", 33, {UInt32, N, N}, 1),
    BoolCall("KillConn", 34, {UInt32, UInt32, N}, 2),
    BoolCall("StopTransfer", 35, {UInt32, N, N}, 1),
    {"GetServerStat", 36, Call, 0, {N, N, N}, 1, {Variant, N}, Bool},
    {"GetUserStat", 37, Call, 1, {String, N, N}, 1, {Variant, N}, Bool},
    {"GetConnStat", 38, Call, 1, {UInt32, N, N}, 1, {Variant, N}, Bool},
    {"GetServerTempStatandReset", 39, Call, 0, {N, N, N}, 2, {Int64, Int64}, Bool},
    {"GetConnTempStatandReset", 40, Call, 1, {UInt32, N, N}, 2, {Int64, Int64}, Bool},
    {"UpdateDirCache", 41, Call, 0, {N, N, N}, 0, {N, N}, None},
    {"serverEventConfig", 42, Get, 0, {N, N, N}, 0, {N, N}, String},
    {"serverEventConfig", 42, Put, 1, {String, N, N}, 0, {N, N}, None},
    {"serverReplyConfig", 43, Get, 0, {N, N, N}, 0, {N, N}, String},
    {"serverReplyConfig", 43, Put, 1, {String, N, N}, 0, {N, N}, None},
    BoolCall("AuthUser", 44, {String, String, N}, 2),
    BoolCall("ChangeUserPassword", 45, {String, String, N}, 2),
}};

constexpr std::array<WireMember, 2> kZoradMembers = {{
    BoolCall("Reserve", 1, {UInt32, N, N}, 1),
    {"serverNames", 2, Get, 0, {N, N, N}, 0, {N, N}, String},
}};

constexpr std::array<WireEvent, 15> kZServerEvents = {{
    {"SysMessage", 1, 2, {UInt32, String, N, N}},
    {"ServerStart", 2, 3, {UInt32, UInt32, UInt32, N}},
    {"ServerStop", 3, 0, {N, N, N, N}},
    {"NewConnection", 4, 2, {UInt32, UInt32, N, N}},
    {"DisConnect", 5, 2, {UInt32, Variant, N, N}},
    {"Login", 6, 2, {UInt32, String, N, N}},
    {"ClientCmd", 7, 2, {UInt32, String, N, N}},
    {"ServerReply", 8, 2, {UInt32, String, N, N}},
    {"ChangeDir", 9, 2, {UInt32, String, N, N}},
    {"BeginSendFile", 10, 2, {UInt32, String, N, N}},
    {"BeginRecvFile", 11, 2, {UInt32, String, N, N}},
    {"SendFileOver", 12, 4, {UInt32, String, Int64, UInt32}},
    {"RecvFileOver", 13, 4, {UInt32, String, Int64, UInt32}},
    {"DenyConnection", 14, 2, {UInt32, Int32, N, N}},
    {"UserMessage", 15, 2, {UInt32, String, N, N}},
}};

constexpr std::array<WireEvent, 1> kZoradEvents = {{
    {"SysMessage", 1, 3, {UInt32, String, String, N}},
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
    case Call: return "call";
    case Get: return "get";
    case Put: return "put";
  }
  return "call";
}

}  // namespace ZorasvcLib
