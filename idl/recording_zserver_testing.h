#pragma once

// Test helper: an IZServer that records every call in order and answers
// from a table. Unprogrammed members answer S_OK with a true result and
// leave out values as passed; text results answer the empty text, number
// results 0.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "idl/izserver.h"
#include "idl/member_signature.h"
#include "idl/parameter_list.h"
#include "idl/wire_table.h"

namespace ZorasvcLib::testing {

struct RecordedCall {
  WireKind kind;
  std::string member;
  std::vector<std::string> args;

  // "SetUserConfig", "get serverConfig", "put serverConfig".
  std::string Signature() const {
    if (kind == WireKind::kCall) return member;
    return std::string(WireKindName(kind)) + " " + member;
  }
  bool operator==(const RecordedCall&) const = default;
};

class RecordingZServer : public IZServer {
 public:
  struct Answer {
    HResult hr = S_OK;
    bool result = true;
  };

  // Every later call of |signature| (as RecordedCall::Signature) answers so.
  void SetAnswer(const std::string& signature, HResult hr, bool result = true) {
    answers_[signature] = Answer{hr, result};
  }
  // What a member's Variant out hands out when it answers true, by the
  // member's wire name ("GetUserStat"); members not named leave it as passed.
  std::map<std::string, Variant> variants;
  // What the text results hand out, by the member's wire name.
  std::map<std::string, std::string> texts;

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  std::vector<std::string> Signatures() const {
    std::vector<std::string> out;
    for (const RecordedCall& call : calls_) out.push_back(call.Signature());
    return out;
  }
  void ClearCalls() { calls_.clear(); }

#define ZSERVER_MEMBER(NAME, DISPID, USE, ...)           \
  HResult NAME IDL_PARAMETERS(__VA_ARGS__) override { \
    return Record(&IZServer::NAME, #NAME __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__)); \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

 private:
  static std::string ArgText(const std::string& value) { return value; }
  template <typename T>
  static std::string ArgText(T value) {
    return std::to_string(value);
  }

  template <typename P, typename T>
  static void AddArg(std::vector<std::string>& args, const T& value) {
    if constexpr (!kIsOut<P>) args.push_back(ArgText(value));
  }

  static void Fill(const std::string&, const Answer& answer, bool& result) {
    result = answer.hr == S_OK && answer.result;
  }
  void Fill(const std::string& member, const Answer& answer, std::string& result) {
    if (answer.hr == S_OK) result = texts[member];
  }
  static void Fill(const std::string&, const Answer&, uint32_t& result) { result = 0; }

  void FillOut(const std::string& member, const Answer& answer, Variant& out) const {
    auto found = variants.find(member);
    if (answer.hr == S_OK && answer.result && found != variants.end()) out = found->second;
  }
  template <typename T>
  static void FillOut(const std::string&, const Answer&, T&) {}

  template <typename... P>
  HResult Record(HResult (IZServer::*)(P...), std::string_view name, std::type_identity_t<P>... values) {
    std::vector<std::string> args;
    (AddArg<P>(args, values), ...);
    calls_.push_back(RecordedCall{WireKindOf(name), std::string(WireNameOf(name)), std::move(args)});
    Answer answer;
    auto found = answers_.find(calls_.back().Signature());
    if (found != answers_.end()) answer = found->second;
    const std::string member = calls_.back().member;
    auto fill = [&]<typename Q, size_t I>(auto& value) {
      if constexpr (!kIsOut<Q>) {
        return;
      } else if constexpr (I + 1 == sizeof...(P)) {
        Fill(member, answer, value);
      } else {
        FillOut(member, answer, value);
      }
    };
    [&]<size_t... I>(std::index_sequence<I...>) {
      (fill.template operator()<P, I>(values), ...);
    }(std::index_sequence_for<P...>{});
    return answer.hr;
  }

  std::map<std::string, Answer> answers_;
  std::vector<RecordedCall> calls_;
};

}  // namespace ZorasvcLib::testing
