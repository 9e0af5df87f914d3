#pragma once

// The messages of the automation socket, one JSON object per line:
//
//   client -> engine
//     {"id":0,"create":"ZServer"}                      makes the connection's object
//     {"id":N,"member":"SetUserConfig","kind":"call","args":[...]}
//   engine -> client
//     {"id":N,"hr":0,"result":...,"out":[...]}         the answer to request N
//     {"event":"ClientCmd","dispid":7,"args":[...]}    an event
//
// "kind" is "call", "get" or "put" ("call" when absent). "result" is absent
// for a member without one; "out" holds the member's out values in order,
// null where a value was not set. Values follow their wire types
// (idl/wire_table.h): Bool true/false, the integer types whole numbers in
// their range, String a string, Variant the JSON form of variant_json.h.
//
// This file parses and composes those lines; it knows nothing of sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "idl/hresult.h"
#include "idl/wire_table.h"

namespace platform::ipc {

// Whether |value| is a valid value of |type| (None admits nothing).
bool FitsWireType(const nlohmann::json& value, ZorasvcLib::WireType type);
// Whether |args| is an array of exactly the member's arguments, each of its
// type.
bool ArgsFitMember(const nlohmann::json& args, const ZorasvcLib::WireMember& member);
// Whether |args| is an array of exactly the event's arguments.
bool ArgsFitEvent(const nlohmann::json& args, const ZorasvcLib::WireEvent& event);

// The deepest nesting of arrays and objects a message may have: a request's
// object, its arguments and VARIANT arrays (at most eight levels) fit well
// within it. A deeper line is no message: it is refused unread.
inline constexpr int kMaxNesting = 32;

// --- Engine side ----------------------------------------------------------

struct WireRequest {
  enum class Kind { kCreate, kMember };

  // The request's "id" when it had a whole-number one; null otherwise (the
  // answer then carries null).
  nlohmann::json id;
  Kind kind = Kind::kMember;
  std::string className;  // kCreate
  std::string member;     // kMember
  ZorasvcLib::WireKind memberKind = ZorasvcLib::WireKind::kCall;
  nlohmann::json args = nlohmann::json::array();
};

// Reads one request line. False when the line is not a request (not JSON,
// nested deeper than kMaxNesting, not an object, no usable id, neither
// "create" nor "member", a bad "kind" or "args" that is not an array);
// |request.id| is still set when the line had a usable one, so the refusal
// can be answered.
bool ParseRequest(std::string_view line, WireRequest& request);

// The id of a request whose line is too long to be read whole, from the
// line's first bytes |head|: a whole number when the line begins with
// {"id":N, as every request this project's clients send does; null
// otherwise.
nlohmann::json ReadLeadingRequestId(std::string_view head);

// {"id":id,"hr":hr[,"result":result],"out":outs}; |result| absent when null
// is passed as the pointer.
std::string ComposeAnswer(const nlohmann::json& id, ZorasvcLib::HResult hr, const nlohmann::json* result,
                          const nlohmann::json& outs);
// The answer to a request that cannot be carried out: hr S_FALSE, no result,
// no out values.
std::string ComposeRefusal(const nlohmann::json& id);
// {"event":name,"dispid":n,"args":args}.
std::string ComposeEvent(const ZorasvcLib::WireEvent& event, const nlohmann::json& args);

// --- Client side ----------------------------------------------------------

std::string ComposeCreate(int64_t id, std::string_view className);
std::string ComposeCall(int64_t id, const ZorasvcLib::WireMember& member, const nlohmann::json& args);

struct WireIncoming {
  enum class Kind { kAnswer, kEvent };
  Kind kind = Kind::kAnswer;

  // kAnswer. |id| is nullopt when the engine could not read the request's.
  std::optional<int64_t> id;
  ZorasvcLib::HResult hr = ZorasvcLib::S_OK;
  bool hasResult = false;
  nlohmann::json result;
  nlohmann::json outs = nlohmann::json::array();

  // kEvent.
  std::string event;
  int32_t dispid = 0;
  nlohmann::json args = nlohmann::json::array();
};

// Reads one line from the engine. False when it is neither an answer nor an
// event.
bool ParseIncoming(std::string_view line, WireIncoming& incoming);

}  // namespace platform::ipc
