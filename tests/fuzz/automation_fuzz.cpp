// The automation socket's message path without a socket: a byte stream cut
// into lines by LineFramer, each line read as a request (ParseRequest), the
// member looked up and its arguments checked as the connection does, the
// call run through ZServerStub or ZoradStub over recording fakes, and the
// answer composed. Every answer must be one line that the client side reads
// back as the answer to the same request; VARIANT arguments must survive
// their own JSON form; the client's reader (ParseIncoming) gets the raw
// lines too.
//
// Input: byte 0 picks the object the connection creates first; the rest is
// the stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "idl/izorad.h"
#include "idl/recording_zserver_testing.h"
#include "idl/variant.h"
#include "idl/wire_table.h"
#include "platform/ipc/line_framer.h"
#include "platform/ipc/variant_json.h"
#include "platform/ipc/wire_message.h"
#include "platform/ipc/zorad_stub.h"
#include "platform/ipc/zserver_stub.h"
#include "tests/fuzz/fuzz_support.h"

using nlohmann::json;
using zora_fuzz::Check;
using namespace platform::ipc;

namespace {

class FakeZorad : public ZorasvcLib::IZorad {
 public:
  ZorasvcLib::HResult Reserve(uint32_t, bool& result) override {
    result = true;
    return ZorasvcLib::S_OK;
  }
  ZorasvcLib::HResult get_serverNames(std::string& result) override {
    result = "<ftpd><server>default</server></ftpd>";
    return ZorasvcLib::S_OK;
  }
};

std::unique_ptr<AutomationObject> Create(std::string_view className) {
  if (className == "ZServer") {
    auto server = std::make_shared<ZorasvcLib::testing::RecordingZServer>();
    server->variants["GetUserStat"] = ZorasvcLib::Variant::Array({ZorasvcLib::Variant::UInt32(1), ZorasvcLib::Variant::String("x")});
    server->SetAnswer("StopServer", ZorasvcLib::S_FALSE, false);
    return std::make_unique<ZServerStub>(server);
  }
  if (className == "Zorad") return std::make_unique<ZoradStub>(std::make_shared<FakeZorad>());
  return nullptr;
}

void CheckAnswer(const std::string& line, const json& id) {
  Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos, "answer is not one line", line);
  WireIncoming incoming;
  Check(ParseIncoming(line, incoming), "answer not readable by the client", line);
  Check(incoming.kind == WireIncoming::Kind::kAnswer, "answer read as an event", line);
  if (id.is_null())
    Check(!incoming.id.has_value(), "answer to an unreadable request carries an id", line);
  else
    Check(incoming.id.has_value() && json(*incoming.id) == id, "answer carries another id", line);
}

void CheckVariants(const json& args) {
  if (!args.is_array()) return;
  for (const json& arg : args) {
    ZorasvcLib::Variant value;
    if (!VariantFromJson(arg, value)) continue;
    const json back = VariantToJson(value);
    ZorasvcLib::Variant again;
    Check(VariantFromJson(back, again) && again == value, "VARIANT does not survive its JSON form", arg.dump());
    const std::string line = DumpLine(back);
    Check(line.find('\n') == std::string::npos, "VARIANT line breaks", line);
  }
}

void HandleLine(const std::string& line, std::unique_ptr<AutomationObject>& object) {
  WireIncoming incoming;
  (void)ParseIncoming(line, incoming);

  WireRequest request;
  if (!ParseRequest(line, request)) {
    CheckAnswer(ComposeRefusal(request.id), request.id);
    return;
  }
  if (request.kind == WireRequest::Kind::kCreate) {
    if (!object) object = Create(request.className);
    CheckAnswer(ComposeAnswer(request.id, ZorasvcLib::S_OK, nullptr, json::array()), request.id);
    return;
  }
  CheckVariants(request.args);
  const ZorasvcLib::WireMember* member =
      object ? ZorasvcLib::FindMember(object->Members(), request.member, request.memberKind) : nullptr;
  if (member == nullptr || !ArgsFitMember(request.args, *member)) {
    CheckAnswer(ComposeRefusal(request.id), request.id);
    return;
  }
  const AutomationObject::Answer done = object->Invoke(*member, request.args);
  const bool hasResult = member->result != ZorasvcLib::WireType::kNone;
  const std::string answer = ComposeAnswer(request.id, done.hr, hasResult ? &done.result : nullptr, done.outs);
  CheckAnswer(answer, request.id);
  Check(done.outs.is_array() && done.outs.size() == member->OutsForTesting().size(), "answer with the wrong number of outs",
        answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<AutomationObject> object = Create(data[0] % 2 == 0 ? "ZServer" : "Zorad");
  LineFramer framer(2048);
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  // Two pieces, as a socket may deliver them.
  const size_t half = stream.size() / 2;
  std::string line;
  for (std::string_view piece : {stream.substr(0, half), stream.substr(half)}) {
    framer.Append(piece);
    for (;;) {
      const LineFramer::Next next = framer.Take(line);
      if (next == LineFramer::Next::kNone) break;
      if (next == LineFramer::Next::kTooLong) {
        Check(line.empty(), "too-long line handed out");
        CheckAnswer(ComposeRefusal(nullptr), nullptr);
        continue;
      }
      Check(line.size() <= 2048 && line.find('\n') == std::string::npos, "framed line breaks its bounds", line);
      HandleLine(line, object);
    }
  }
  Check(framer.Buffered() <= 2048 + 1, "framer holds more than a line", std::to_string(framer.Buffered()));
  return 0;
}
