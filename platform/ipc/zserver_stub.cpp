#include "platform/ipc/zserver_stub.h"

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "idl/member_signature.h"
#include "platform/ipc/variant_json.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;
using ZorasvcLib::Variant;
using ZorasvcLib::WireMember;

namespace {

using Answer = AutomationObject::Answer;

void ReadArg(const json& args, size_t i, std::string& value) { value = args[i].get<std::string>(); }
void ReadArg(const json& args, size_t i, uint32_t& value) { value = args[i].get<uint32_t>(); }
void ReadArg(const json& args, size_t i, int64_t& value) { value = args[i].get<int64_t>(); }

json ValueJson(const Variant& value) { return value.IsEmpty() ? json(nullptr) : VariantToJson(value); }
template <typename T>
json ValueJson(const T& value) {
  return json(value);
}

template <typename P, typename T>
void ReadIn(const json& args, size_t i, T& value) {
  if constexpr (!ZorasvcLib::kIsOut<P>) ReadArg(args, i, value);
}

// After S_FALSE the member produced nothing: no text, no out value.
Answer Finish(HResult hr, json result, json outs) {
  Answer answer;
  answer.hr = hr;
  answer.result = std::move(result);
  answer.outs = std::move(outs);
  if (hr != ZorasvcLib::S_OK) {
    if (answer.result.is_string()) answer.result = nullptr;
    for (json& out : answer.outs) out = nullptr;
  }
  return answer;
}

// Calls |member| with the arguments that came and out values cleared, and
// makes its answer: the last out parameter is the result, the others the
// out values. A text out is only meant when the bool result is true.
template <typename... P>
Answer Call(IZServer& server, HResult (IZServer::*member)(P...), const json& args) {
  std::tuple<ZorasvcLib::ParamValue<P>...> values{};
  json result;
  json outs = json::array();
  auto take = [&]<typename Q>(size_t index, const auto& value) {
    if constexpr (ZorasvcLib::kIsOut<Q>) {
      if (index + 1 == sizeof...(P)) {
        result = ValueJson(value);
      } else {
        outs.push_back(ValueJson(value));
      }
    }
  };
  const HResult hr = [&]<size_t... I>(std::index_sequence<I...>) {
    (ReadIn<P>(args, I, std::get<I>(values)), ...);
    const HResult answered = std::apply([&](auto&... value) { return (server.*member)(value...); }, values);
    (take.template operator()<P>(I, std::get<I>(values)), ...);
    return answered;
  }(std::index_sequence_for<P...>{});
  if (result.is_boolean() && !result.get<bool>())
    for (json& out : outs)
      if (out.is_string()) out = nullptr;
  return Finish(hr, std::move(result), std::move(outs));
}

Answer Dispatch(IZServer& server, const WireMember& m, const json& args) {
#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...)                          \
  if (m.dispid == DISPID && m.kind == ZorasvcLib::WireKindOf(#NAME)) \
    return Call(server, &IZServer::NAME, args);
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
  return Finish(ZorasvcLib::S_FALSE, nullptr, json::array());
}

}  // namespace

ZServerStub::ZServerStub(std::shared_ptr<IZServer> server, std::function<void()> released)
    : server_(std::move(server)), released_(std::move(released)) {}

std::span<const WireMember> ZServerStub::Members() const { return ZorasvcLib::ZServerMembers(); }

AutomationObject::Answer ZServerStub::Invoke(const WireMember& member, const json& args) {
  return Dispatch(*server_, member, args);
}

void ZServerStub::Disconnected() {
  if (released_) released_();
}

}  // namespace platform::ipc
