#pragma once

// One automation member carried over the socket, for any interface made
// from a member table (IZServer, IZorad): the proxy's side (CallOverSocket:
// the in arguments out, the answer into the out values) and the stub's
// side (AnswerFromObject: the arguments that came into a call of the
// object's member, its out values into the answer). What a proxy fills and
// a stub answers is said in zserver_proxy.h and zserver_stub.h.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "idl/hresult.h"
#include "idl/member_signature.h"
#include "idl/wire_table.h"
#include "platform/ipc/automation_client.h"
#include "platform/ipc/automation_object.h"
#include "platform/ipc/wire_value.h"
#include "platform/ipc/zserver_request.h"

namespace platform::ipc {

// Calls the member |name| (as the C++ member is named) of |table| through
// |client| with the in arguments among |values|, and fills its out values
// from the answer. E_FAIL, with only a bool result touched (false), when
// no answer came or the table lacks the member.
template <typename Interface, typename... P>
ZorasvcLib::HResult CallOverSocket(AutomationClient& client, std::span<const ZorasvcLib::WireMember> table,
                                   ZorasvcLib::HResult (Interface::*)(P...), std::string_view name,
                                   ZorasvcLib::MemberUse use, std::type_identity_t<P>... values) {
  WireIncoming answer;
  ZorasvcLib::HResult hr = ZorasvcLib::E_FAIL;
  if (const ZorasvcLib::WireMember* member =
          ZorasvcLib::FindMember(table, ZorasvcLib::WireNameOf(name), ZorasvcLib::WireKindOf(name)))
    hr = client.Call(*member, zserver_values::ComposeArgs<P...>(values...), answer);
  zserver_values::FillOuts<P...>(use, answer, hr, values...);
  return hr;
}

namespace member_answer {

template <typename P, typename T>
void ReadIn(const nlohmann::json& args, size_t i, T& value) {
  if constexpr (!ZorasvcLib::kIsOut<P>) ReadWireValue(args[i], value);
}

// After S_FALSE the member produced nothing: no text, no out value.
inline AutomationObject::Answer Finish(ZorasvcLib::HResult hr, nlohmann::json result, nlohmann::json outs) {
  AutomationObject::Answer answer;
  answer.hr = hr;
  answer.result = std::move(result);
  answer.outs = std::move(outs);
  if (hr != ZorasvcLib::S_OK) {
    if (answer.result.is_string()) answer.result = nullptr;
    for (nlohmann::json& out : answer.outs) out = nullptr;
  }
  return answer;
}

}  // namespace member_answer

// The answer of a member that is not in the object's table.
inline AutomationObject::Answer NoSuchMemberAnswer() {
  return member_answer::Finish(ZorasvcLib::S_FALSE, nullptr, nlohmann::json::array());
}

// Calls |member| of |object| with the arguments that came (|args|, checked
// against the member's row) and out values cleared, and makes its answer:
// the last out parameter is the result, the others the out values. A text
// out is only meant when the bool result is true.
template <typename Interface, typename... P>
AutomationObject::Answer AnswerFromObject(Interface& object, ZorasvcLib::HResult (Interface::*member)(P...),
                                          const nlohmann::json& args) {
  using namespace member_answer;
  std::tuple<ZorasvcLib::ParamValue<P>...> values{};
  nlohmann::json result;
  nlohmann::json outs = nlohmann::json::array();
  // Out values are given up as they are taken: a text may be a whole
  // configuration.
  [[maybe_unused]] auto take = [&]<typename Q>(size_t index, auto&& value) {
    if constexpr (ZorasvcLib::kIsOut<Q>) {
      if (index + 1 == sizeof...(P)) {
        result = WireValueJson(std::move(value));
      } else {
        outs.push_back(WireValueJson(std::move(value)));
      }
    }
  };
  const ZorasvcLib::HResult hr = [&]<size_t... I>(std::index_sequence<I...>) {
    (ReadIn<P>(args, I, std::get<I>(values)), ...);
    const ZorasvcLib::HResult answered =
        std::apply([&](auto&... value) { return (object.*member)(value...); }, values);
    (take.template operator()<P>(I, std::move(std::get<I>(values))), ...);
    return answered;
  }(std::index_sequence_for<P...>{});
  if (result.is_boolean() && !result.get<bool>())
    for (nlohmann::json& out : outs)
      if (out.is_string()) out = nullptr;
  return Finish(hr, std::move(result), std::move(outs));
}

}  // namespace platform::ipc
