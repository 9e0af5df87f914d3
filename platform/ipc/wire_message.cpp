#include "platform/ipc/wire_message.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc/long_json_strings.h"
#include "platform/ipc/variant_json.h"
#include "platform/ipc/wire_text.h"
#include "platform/text/json_nesting.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::WireEvent;
using ZorasvcLib::WireKind;
using ZorasvcLib::WireMember;
using ZorasvcLib::WireType;

namespace {

bool WholeNumberIn(const json& value, int64_t low, int64_t high) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    return high >= 0 && number <= static_cast<uint64_t>(high);
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    return number >= low && number <= high;
  }
  return false;
}

template <typename Types>
bool ArgsFit(const json& args, const Types& types) {
  if (!args.is_array() || args.size() != types.size()) return false;
  for (size_t i = 0; i < types.size(); ++i)
    if (!FitsWireType(args[i], types[i])) return false;
  return true;
}

std::optional<WireKind> KindFromName(std::string_view name) {
  if (name == "call") return WireKind::kCall;
  if (name == "get") return WireKind::kGet;
  if (name == "put") return WireKind::kPut;
  return std::nullopt;
}

bool IsRequestId(const json& id) {
  return WholeNumberIn(id, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// A text this long (a whole configuration) is escaped straight into the
// answer's line, rather than copied into the answer's tree and escaped
// from there, in the very form DumpLine gives it (wire_text.h).
constexpr size_t kLongText = 64 * 1024;

// The answer with a long text result, or nullopt for the common way.
std::optional<std::string> ComposeLongAnswer(const json& id, ZorasvcLib::HResult hr, const std::string& text,
                                             const json& outs) {
  json answer = {{"id", id}, {"hr", hr}, {"result", ""}};
  answer["out"] = outs;
  const std::string frame = DumpLine(answer);
  // The keys come in order: the empty result closes the line.
  constexpr std::string_view kResultEnd = "\"result\":\"\"}";
  if (!frame.ends_with(kResultEnd)) return std::nullopt;
  std::string line;
  // Room for the escapes of line breaks and quotes, and the line's end.
  line.reserve(frame.size() + text.size() + text.size() / 8 + 16);
  line.append(frame, 0, frame.size() - 2);
  AppendWireText(line, text);
  line += "\"}";
  return line;
}

// Strings this long are decoded apart from the library's parser.
constexpr size_t kLongString = 64 * 1024;

// Builds the parsed value as the library's own builder does, but takes
// each string from the parser instead of copying it: a text of megabytes
// (a large site's whole configuration) is held once, not twice. The long
// strings taken out of the text beforehand (TakeJsonStringsApart) go in
// where their places come.
class MovingBuilder {
 public:
  explicit MovingBuilder(std::vector<std::pair<size_t, std::string>> longStrings)
      : long_(std::move(longStrings)) {}

  json root;

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(json::number_integer_t value) { return Put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return Put(value); }
  bool number_float(json::number_float_t value, const std::string&) { return Put(value); }
  bool string(std::string& value) { return Put(std::move(Taken(value))); }
  bool binary(json::binary_t& value) { return Put(json::binary_t(std::move(value))); }
  bool start_object(std::size_t) { return Open(json::value_t::object); }
  bool key(std::string& name) {
    key_ = std::move(Taken(name));
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::value_t::array); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  // The string the parser found at this place, or the long one taken out
  // of the text there.
  std::string& Taken(std::string& found) {
    const size_t place = strings_++;
    if (next_ < long_.size() && long_[next_].first == place) return long_[next_++].second;
    return found;
  }

  // Where |value| goes: the root, the next element of the open array, or
  // the member of the open object named by the last key (a repeated key's
  // last value counts, as with the library's builder).
  json* Place(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool Put(json value) {
    Place(std::move(value));
    return true;
  }
  // An open container's place never moves: nothing is added beside it
  // until it is closed.
  bool Open(json::value_t kind) {
    open_.push_back(Place(json(kind)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  std::vector<json*> open_;
  std::string key_;
  std::vector<std::pair<size_t, std::string>> long_;
  size_t next_ = 0;
  size_t strings_ = 0;
};

json Parse(std::string_view line) {
  if (!platform::text::JsonNestsWithin(line, kMaxNesting)) return json(json::value_t::discarded);
  // A string that carries a byte holds a \u escape.
  std::optional<LongJsonStrings> taken = line.size() >= kLongString || line.find("\\u") != std::string_view::npos
                                             ? TakeJsonStringsApart(line, kLongString)
                                             : std::nullopt;
  MovingBuilder builder(taken ? std::move(taken->strings) : std::vector<std::pair<size_t, std::string>>());
  const std::string_view parsed = taken ? std::string_view(taken->rest) : line;
  if (!json::sax_parse(parsed.begin(), parsed.end(), &builder)) return json(json::value_t::discarded);
  return std::move(builder.root);
}

}  // namespace

bool FitsWireType(const json& value, WireType type) {
  switch (type) {
    case WireType::kNone:
      return false;
    case WireType::kBool:
      return value.is_boolean();
    case WireType::kUInt32:
      return WholeNumberIn(value, 0, std::numeric_limits<uint32_t>::max());
    case WireType::kInt32:
      return WholeNumberIn(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case WireType::kInt64:
      return WholeNumberIn(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    case WireType::kString:
      return value.is_string();
    case WireType::kVariant: {
      ZorasvcLib::Variant ignored;
      return VariantFromJson(value, ignored);
    }
  }
  return false;
}

bool ArgsFitMember(const json& args, const WireMember& member) { return ArgsFit(args, member.Args()); }

bool ArgsFitEvent(const json& args, const WireEvent& event) { return ArgsFit(args, event.Args()); }

bool ParseRequest(std::string_view line, WireRequest& request) {
  request = WireRequest();
  request.id = nullptr;
  json message = Parse(line);
  if (!message.is_object()) return false;
  const auto id = message.find("id");
  if (id == message.end() || !IsRequestId(*id)) return false;
  request.id = *id;

  const auto create = message.find("create");
  if (create != message.end()) {
    if (!create->is_string() || message.contains("member")) return false;
    request.kind = WireRequest::Kind::kCreate;
    request.className = create->get<std::string>();
    return true;
  }

  const auto member = message.find("member");
  if (member == message.end() || !member->is_string()) return false;
  request.kind = WireRequest::Kind::kMember;
  request.member = member->get<std::string>();
  const auto kind = message.find("kind");
  if (kind != message.end()) {
    if (!kind->is_string()) return false;
    const auto named = KindFromName(kind->get<std::string>());
    if (!named) return false;
    request.memberKind = *named;
  }
  const auto args = message.find("args");
  if (args != message.end()) {
    if (!args->is_array()) return false;
    request.args = std::move(*args);
  }
  return true;
}

json ReadLeadingRequestId(std::string_view head) {
  size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
  };
  const auto take = [&](std::string_view word) {
    skipBlanks();
    if (head.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return nullptr;
  skipBlanks();
  const size_t start = at;
  if (at < head.size() && head[at] == '-') ++at;
  while (at < head.size() && head[at] >= '0' && head[at] <= '9') ++at;
  // The number must be whole and end before the head does.
  if (at == head.size() || (head[at] != ',' && head[at] != '}' && head[at] != ' ')) return nullptr;
  const json id = Parse(head.substr(start, at - start));
  return IsRequestId(id) ? id : json(nullptr);
}

std::string ComposeAnswer(const json& id, ZorasvcLib::HResult hr, const json* result, const json& outs) {
  if (result != nullptr && result->is_string() && result->get_ref<const std::string&>().size() >= kLongText) {
    if (std::optional<std::string> line = ComposeLongAnswer(id, hr, result->get_ref<const std::string&>(), outs))
      return std::move(*line);
  }
  json answer = {{"id", id}, {"hr", hr}};
  if (result) answer["result"] = *result;
  answer["out"] = outs;
  return DumpLine(answer);
}

std::string ComposeRefusal(const json& id) { return ComposeAnswer(id, ZorasvcLib::S_FALSE, nullptr, json::array()); }

std::string ComposeEvent(const WireEvent& event, const json& args) {
  return DumpLine(json{{"event", event.name}, {"dispid", event.dispid}, {"args", args}});
}

std::string ComposeCreate(int64_t id, std::string_view className) {
  return DumpLine(json{{"id", id}, {"create", className}});
}

std::string ComposeCall(int64_t id, const WireMember& member, const json& args) {
  return DumpLine(
      json{{"id", id}, {"member", member.name}, {"kind", ZorasvcLib::WireKindName(member.kind)}, {"args", args}});
}

bool ParseIncoming(std::string_view line, WireIncoming& incoming) {
  incoming = WireIncoming();
  json message = Parse(line);
  if (!message.is_object()) return false;

  const auto event = message.find("event");
  if (event != message.end()) {
    const auto dispid = message.find("dispid");
    const auto args = message.find("args");
    if (!event->is_string() || dispid == message.end() ||
        !WholeNumberIn(*dispid, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
      return false;
    incoming.kind = WireIncoming::Kind::kEvent;
    incoming.event = event->get<std::string>();
    incoming.dispid = dispid->get<int32_t>();
    if (args != message.end()) {
      if (!args->is_array()) return false;
      incoming.args = std::move(*args);
    }
    return true;
  }

  const auto id = message.find("id");
  const auto hr = message.find("hr");
  if (id == message.end() || hr == message.end()) return false;
  if (!id->is_null() && !IsRequestId(*id)) return false;
  if (!WholeNumberIn(*hr, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) return false;
  incoming.kind = WireIncoming::Kind::kAnswer;
  if (!id->is_null()) incoming.id = id->get<int64_t>();
  incoming.hr = hr->get<int32_t>();
  const auto result = message.find("result");
  if (result != message.end()) {
    incoming.hasResult = true;
    incoming.result = std::move(*result);
  }
  const auto outs = message.find("out");
  if (outs != message.end()) {
    if (!outs->is_array()) return false;
    incoming.outs = std::move(*outs);
  }
  return true;
}

}  // namespace platform::ipc
