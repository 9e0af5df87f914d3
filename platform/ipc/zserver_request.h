#pragma once

// One call of an IZServer member as the wire carries it, for a client that
// does not wait for its answer: the member's row and its in arguments go
// out as a ZServerRequest, and the answer line that comes back is read as
// the member's result code and out values, by the rules the synchronous
// proxy (zserver_proxy.h) fills its out parameters with:
//
//   ZServerRequest request = ComposeZServerRequest<&IZServer::SetUserConfig>(name, text);
//   ...                                        // sent, answered
//   auto [hr, saved] = ReadZServerAnswer<&IZServer::SetUserConfig>(answer);
//
// An answer that never came is read as its hr (negative) with every out
// value at its empty value: 0, false, the empty text, the empty Variant.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "idl/izserver.h"
#include "idl/member_signature.h"
#include "idl/wire_table.h"
#include "platform/ipc/variant_json.h"
#include "platform/ipc/wire_message.h"

namespace platform::ipc {

// What the member table says of one member, found by its C++ member:
// ZServerMemberOf<&IZServer::StartServer>::kName is "StartServer".
template <auto Member>
struct ZServerMemberOf;

#define ZSERVER_MEMBER(NAME, DISPID, USE, ...)                                \
  template <>                                                                 \
  struct ZServerMemberOf<&ZorasvcLib::IZServer::NAME> {                       \
    static constexpr std::string_view kName = #NAME;                          \
    static constexpr ZorasvcLib::MemberUse kUse = ZorasvcLib::MemberUse::USE; \
  };
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

struct ZServerRequest {
  // The member's wire row; null only when the wire table lacks it.
  const ZorasvcLib::WireMember* member = nullptr;
  nlohmann::json args = nlohmann::json::array();
  // It carries a change of the engine's configuration (MemberUse::kChange).
  bool change = false;
};

namespace zserver_values {

inline void SetOut(const nlohmann::json* value, bool& out) {
  if (value && value->is_boolean()) out = value->get<bool>();
}
inline void SetOut(const nlohmann::json* value, uint32_t& out) {
  if (value && value->is_number_unsigned() && value->get<uint64_t>() <= 0xFFFFFFFFu) out = value->get<uint32_t>();
}
inline void SetOut(const nlohmann::json* value, int64_t& out) {
  if (value && value->is_number_integer()) out = value->get<int64_t>();
}
inline void SetOut(const nlohmann::json* value, std::string& out) {
  if (value && value->is_string()) out = value->get<std::string>();
}
inline void SetOut(const nlohmann::json* value, ZorasvcLib::Variant& out) {
  ZorasvcLib::Variant read;
  if (value && VariantFromJson(*value, read)) out = std::move(read);
}

// A bool result is false unless the engine answered true; a number result
// is 0 unless the engine answered one; a text result is the caller's
// unless the engine answered one.
inline void SetResult(const WireIncoming& answer, ZorasvcLib::HResult, bool& result) {
  result = answer.hr == ZorasvcLib::S_OK && answer.result.is_boolean() && answer.result.get<bool>();
}
inline void SetResult(const WireIncoming& answer, ZorasvcLib::HResult hr, uint32_t& result) {
  result = 0;
  if (hr == ZorasvcLib::S_OK) SetOut(&answer.result, result);
}
inline void SetResult(const WireIncoming& answer, ZorasvcLib::HResult hr, std::string& result) {
  if (hr == ZorasvcLib::S_OK) SetOut(&answer.result, result);
}

// The in arguments among |values|, in order, as the request's "args".
template <typename... P>
nlohmann::json ComposeArgs(std::type_identity_t<P>... values) {
  nlohmann::json args = nlohmann::json::array();
  [[maybe_unused]] auto add = [&]<typename Q>(const auto& value) {
    if constexpr (!ZorasvcLib::kIsOut<Q>) args.push_back(value);
  };
  (add.template operator()<P>(values), ...);
  return args;
}

// Fills the out values among |values| from |answer| (whose hr is |hr|): on
// S_OK every value the engine sent, otherwise only a bool result (false);
// a value the engine did not set (null) is left as it was, except in a list
// (MemberUse::kList), whose null on success is the empty list.
template <typename... P>
void FillOuts(ZorasvcLib::MemberUse use, const WireIncoming& answer, ZorasvcLib::HResult hr,
              std::type_identity_t<P>... values) {
  size_t outIndex = 0;
  [[maybe_unused]] auto out = [&]() -> const nlohmann::json* {
    const size_t index = outIndex++;
    if (hr != ZorasvcLib::S_OK || index >= answer.outs.size() || answer.outs[index].is_null()) return nullptr;
    return &answer.outs[index];
  };
  [[maybe_unused]] auto fill = [&]<typename Q, size_t I>(auto& value) {
    if constexpr (!ZorasvcLib::kIsOut<Q>) {
      return;
    } else if constexpr (I + 1 == sizeof...(P)) {
      SetResult(answer, hr, value);
    } else if (use == ZorasvcLib::MemberUse::kList && hr == ZorasvcLib::S_OK && outIndex < answer.outs.size()) {
      SetOut(&answer.outs[outIndex++], value);
    } else {
      SetOut(out(), value);
    }
  };
  [&]<size_t... I>(std::index_sequence<I...>) { (fill.template operator()<P, I>(values), ...); }
  (std::index_sequence_for<P...>{});
}

const ZorasvcLib::WireMember* FindZServerMember(std::string_view cppName);

template <typename F>
struct Shape;
template <typename... P>
struct Shape<ZorasvcLib::HResult (ZorasvcLib::IZServer::*)(P...)> {
  using Values = std::tuple<ZorasvcLib::ParamValue<P>...>;
  static constexpr size_t kInCount = ZorasvcLib::MemberSignature<ZorasvcLib::HResult(P...)>::kInCount;

  template <typename... In>
  static nlohmann::json Args(const In&... in) {
    static_assert(sizeof...(In) == kInCount, "a request names each in argument of its member");
    Values values{};
    [&]<size_t... I>(std::index_sequence<I...>) { ((std::get<I>(values) = in), ...); }
    (std::index_sequence_for<In...>{});
    return std::apply([](auto&... value) { return ComposeArgs<P...>(value...); }, values);
  }

  // (hr, out values...) of |answer|.
  static auto Read(ZorasvcLib::MemberUse use, const WireIncoming& answer) {
    Values values{};
    std::apply([&](auto&... value) { FillOuts<P...>(use, answer, answer.hr, value...); }, values);
    auto outs = [&]<size_t... I>(std::index_sequence<I...>) { return std::tuple_cat(OutOf<P>(std::get<I>(values))...); }
    (std::index_sequence_for<P...>{});
    return std::tuple_cat(std::make_tuple(answer.hr), std::move(outs));
  }

 private:
  template <typename Q, typename T>
  static auto OutOf(T& value) {
    if constexpr (ZorasvcLib::kIsOut<Q>) {
      return std::make_tuple(std::move(value));
    } else {
      return std::tuple<>();
    }
  }
};

}  // namespace zserver_values

// The request calling |Member| with the in arguments |in|, in the member's
// order.
template <auto Member, typename... In>
ZServerRequest ComposeZServerRequest(const In&... in) {
  using Of = ZServerMemberOf<Member>;
  static const ZorasvcLib::WireMember* const member = zserver_values::FindZServerMember(Of::kName);
  return ZServerRequest{member, zserver_values::Shape<decltype(Member)>::Args(in...),
                        Of::kUse == ZorasvcLib::MemberUse::kChange};
}

// |answer| read as |Member|'s answer: a tuple of its result code and its out
// values in order, the result last (std::tuple<HResult, Variant, bool> for
// GetServerStat).
template <auto Member>
auto ReadZServerAnswer(const WireIncoming& answer) {
  return zserver_values::Shape<decltype(Member)>::Read(ZServerMemberOf<Member>::kUse, answer);
}

}  // namespace platform::ipc
