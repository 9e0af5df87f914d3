#pragma once

// The wire table of the automation interface: every member of IZServer and
// IZorad and every event of _IZServerEvents (the engine never raises
// _IZoradEvents' one event, so it has no row), with the name
// and dispatch identifier the automation socket carries and the types of
// its values. A call travels as {"member": name, "kind": "call"|"get"|"put",
// "args": [...]}; its answer carries "hr", "result" (absent when the member
// has none) and "out" (the out values in order). An event travels as
// {"event": name, "dispid": n, "args": [...]}.
//
// The tables list members in interface order and events by dispatch
// identifier, made from idl/zserver_members.def, idl/zorad_members.def and
// idl/zserver_events.def; a property's get and put are two members sharing
// one dispatch identifier and one name.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ZorasvcLib {

enum class WireKind { kCall, kGet, kPut };

// How a value crosses: Bool a VARIANT_BOOL (JSON true/false), UInt32 and
// Int32 32-bit whole numbers, Int64 a 64-bit whole number, String a BSTR,
// Variant a VARIANT (null, a number, a string or an array).
enum class WireType { kNone, kBool, kUInt32, kInt32, kInt64, kString, kVariant };

struct WireMember {
  std::string_view name;
  int32_t dispid;
  WireKind kind;
  uint8_t argCount;                 // in arguments, in order
  std::array<WireType, 3> args;
  uint8_t outCount;                 // out values besides the result
  std::array<WireType, 2> outs;
  WireType result;                  // None when the member has no result

  std::span<const WireType> Args() const { return {args.data(), argCount}; }
  std::span<const WireType> OutsForTesting() const { return {outs.data(), outCount}; }
};

struct WireEvent {
  std::string_view name;
  int32_t dispid;
  uint8_t argCount;
  std::array<WireType, 4> args;

  std::span<const WireType> Args() const { return {args.data(), argCount}; }
};

// The members of IZServer and of IZorad, in interface order.
std::span<const WireMember> ZServerMembers();
std::span<const WireMember> ZoradMembers();
// The 15 events of _IZServerEvents, by dispid.
std::span<const WireEvent> ZServerEvents();

// The member of that name and kind (names compare exactly), or null.
const WireMember* FindMember(std::span<const WireMember> table, std::string_view name,
                             WireKind kind);
// The event of that dispatch identifier, or null.
const WireEvent* FindEvent(std::span<const WireEvent> table, int32_t dispid);

// "call", "get" or "put".
std::string_view WireKindName(WireKind kind);

}  // namespace ZorasvcLib
