#pragma once

// What a row of an automation table (idl/zserver_members.def,
// idl/zorad_members.def, idl/zserver_events.def) says, read at compile
// time: the wire name and kind a C++ member name stands for, and the wire
// types of its in arguments, out values and result, or of an event's
// arguments, taken from its parameter list. The proxies, the stubs, the
// event writer and reader and the wire table all read a row's shape from
// here, so they cannot disagree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "idl/hresult.h"
#include "idl/variant.h"
#include "idl/wire_table.h"

namespace ZorasvcLib {

// What a member is to its callers beyond its signature.
enum class MemberUse {
  kPlain,
  // Carries a change of the engine's configuration: the administration
  // program counts it as a user's change, whatever path made it.
  kChange,
  // Its out value is a list the engine sends as null when it is empty: a
  // null out on success is the empty list, not a value left unset.
  kList,
};

// What an event is to its listeners beyond its signature.
enum class EventUse {
  // Changes what the peer shows (a connection, a login, a transfer, the
  // server's start and stop): never skipped.
  kState,
  // Adds a line to a log: it gives way to a peer that is behind
  // (platform/ipc/automation_object.h).
  kLog,
};

// "get_serverConfig" is the get of "serverConfig"; a name without the
// prefix is a call.
constexpr WireKind WireKindOf(std::string_view member) {
  if (member.starts_with("get_")) return WireKind::kGet;
  if (member.starts_with("put_")) return WireKind::kPut;
  return WireKind::kCall;
}
constexpr std::string_view WireNameOf(std::string_view member) {
  return WireKindOf(member) == WireKind::kCall ? member : member.substr(4);
}

template <typename T>
struct WireTypeOf;
template <>
struct WireTypeOf<bool> : std::integral_constant<WireType, WireType::kBool> {};
template <>
struct WireTypeOf<uint32_t> : std::integral_constant<WireType, WireType::kUInt32> {};
template <>
struct WireTypeOf<int32_t> : std::integral_constant<WireType, WireType::kInt32> {};
template <>
struct WireTypeOf<int64_t> : std::integral_constant<WireType, WireType::kInt64> {};
template <>
struct WireTypeOf<std::string> : std::integral_constant<WireType, WireType::kString> {};
template <>
struct WireTypeOf<Variant> : std::integral_constant<WireType, WireType::kVariant> {};

// An out parameter is a reference the member may write; everything else
// (a value, a const reference) is an in argument.
template <typename P>
inline constexpr bool kIsOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// The value a parameter carries, without reference or const.
template <typename P>
using ParamValue = std::remove_cvref_t<P>;

template <typename F>
struct MemberSignature;

template <typename... P>
struct MemberSignature<HResult(P...)> {
  static constexpr size_t kOutCount = (size_t{kIsOut<P>} + ... + size_t{0});
  static constexpr size_t kInCount = sizeof...(P) - kOutCount;

  // The wire row of the member |name| (as the C++ member is named).
  static constexpr WireMember Row(std::string_view name, int32_t dispid) {
    constexpr WireType N = WireType::kNone;
    WireMember row{WireNameOf(name), dispid, WireKindOf(name), 0, {N, N, N}, 0, {N, N}, N};
    const std::array<bool, sizeof...(P)> out = {kIsOut<P>...};
    const std::array<WireType, sizeof...(P)> type = {WireTypeOf<ParamValue<P>>::value...};
    for (size_t i = 0; i < sizeof...(P); ++i) {
      if (!out[i]) {
        row.args[row.argCount++] = type[i];
      } else if (i + 1 == sizeof...(P)) {
        row.result = type[i];
      } else {
        row.outs[row.outCount++] = type[i];
      }
    }
    return row;
  }

  // In arguments stand before the out values, so an argument's place on
  // the wire is its parameter's place.
  static constexpr bool InsFirst() {
    const std::array<bool, sizeof...(P)> out = {kIsOut<P>...};
    for (size_t i = 0; i < kInCount; ++i)
      if (out[i]) return false;
    return true;
  }
  static_assert(InsFirst(), "in parameters come before out parameters");
};

template <typename F>
struct EventSignature;

template <typename... P>
struct EventSignature<void(P...)> {
  static_assert((!kIsOut<P> && ...), "an event has in arguments only");

  // The wire row of the event |name|.
  static constexpr WireEvent Row(std::string_view name, int32_t dispid) {
    constexpr WireType N = WireType::kNone;
    WireEvent row{name, dispid, 0, {N, N, N, N}};
    for (WireType type : std::array<WireType, sizeof...(P)>{WireTypeOf<ParamValue<P>>::value...})
      row.args[row.argCount++] = type;
    return row;
  }
};

}  // namespace ZorasvcLib
