#include "platform/ipc/zserver_stub.h"

#include <utility>

#include "platform/ipc/variant_json.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;
using ZorasvcLib::Variant;
using ZorasvcLib::WireKind;
using ZorasvcLib::WireMember;

namespace {

using Answer = AutomationObject::Answer;

std::string Text(const json& args, size_t i) { return args[i].get<std::string>(); }
uint32_t Word(const json& args, size_t i) { return args[i].get<uint32_t>(); }
int64_t Wide(const json& args, size_t i) { return args[i].get<int64_t>(); }

json VariantOut(const Variant& value) { return value.IsEmpty() ? json(nullptr) : VariantToJson(value); }

// After S_FALSE the member produced nothing: no text, no out value.
Answer Finish(HResult hr, json result, json outs = json::array()) {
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

template <typename Member>
Answer BoolCall(Member call) {
  bool result = false;
  const HResult hr = call(result);
  return Finish(hr, result);
}

template <typename Member>
Answer TextCall(Member call) {
  std::string result;
  const HResult hr = call(result);
  return Finish(hr, std::move(result));
}

template <typename Member>
Answer VariantOutCall(Member call) {
  Variant out;
  bool result = false;
  const HResult hr = call(out, result);
  return Finish(hr, result, json::array({VariantOut(out)}));
}

Answer NoResult(HResult hr) { return Finish(hr, nullptr); }

Answer Dispatch(IZServer& s, const WireMember& m, const json& a) {
  const bool get = m.kind == WireKind::kGet;
  switch (m.dispid) {
    case 1: return BoolCall([&](bool& r) { return s.AttachServer(Text(a, 0), r); });
    case 2: return BoolCall([&](bool& r) { return s.DetachServer(r); });
    case 3: return BoolCall([&](bool& r) { return s.get_serverStarted(r); });
    case 4: return BoolCall([&](bool& r) { return s.StartServer(r); });
    case 5: return BoolCall([&](bool& r) { return s.StopServer(Text(a, 0), r); });
    case 6: return BoolCall([&](bool& r) { return s.CancelStop(r); });
    case 7: return TextCall([&](std::string& r) { return s.get_serverSetting(r); });
    case 8:
      if (get) return TextCall([&](std::string& r) { return s.get_serverConfig(r); });
      return NoResult(s.put_serverConfig(Text(a, 0)));
    case 9: return TextCall([&](std::string& r) { return s.GetGroupConfig(Text(a, 0), r); });
    case 10: return BoolCall([&](bool& r) { return s.SetGroupConfig(Text(a, 0), Text(a, 1), r); });
    case 11: return TextCall([&](std::string& r) { return s.GetUserConfig(Text(a, 0), r); });
    case 12: return BoolCall([&](bool& r) { return s.SetUserConfig(Text(a, 0), Text(a, 1), r); });
    case 13: return BoolCall([&](bool& r) { return s.ChangeUserName(Text(a, 0), Text(a, 1), r); });
    case 14: return BoolCall([&](bool& r) { return s.ChangeGroupName(Text(a, 0), Text(a, 1), r); });
    case 15: return BoolCall([&](bool& r) { return s.ChangeUserGroup(Text(a, 0), Text(a, 1), r); });
    case 16: return BoolCall([&](bool& r) { return s.AddUser(Text(a, 0), Text(a, 1), Text(a, 2), r); });
    case 17: return BoolCall([&](bool& r) { return s.AddGroup(Text(a, 0), Text(a, 1), r); });
    case 18: return BoolCall([&](bool& r) { return s.DeleteUser(Text(a, 0), r); });
    case 19: return BoolCall([&](bool& r) { return s.DeleteGroup(Text(a, 0), r); });
    case 20: return BoolCall([&](bool& r) { return s.ChangeUserStat(Text(a, 0), Text(a, 1), Wide(a, 2), r); });
    case 21: return BoolCall([&](bool& r) { return s.SaveServerStat(r); });
    case 22: return BoolCall([&](bool& r) { return s.StartEvent(r); });
    case 23: return BoolCall([&](bool& r) { return s.StopEvent(r); });
    case 24: return BoolCall([&](bool& r) { return s.PauseEvent(r); });
    case 25: return BoolCall([&](bool& r) { return s.ContinueEvent(r); });
    case 26: {
      uint32_t count = 0;
      const HResult hr = s.GetConns(count);
      return Finish(hr, count);
    }
    case 27: return VariantOutCall([&](Variant& v, bool& r) { return s.GetConnsId(v, r); });
    case 28: return BoolCall([&](bool& r) { return s.IsConnOver(Word(a, 0), r); });
    case 29: return VariantOutCall([&](Variant& v, bool& r) { return s.GetConnInfo(Word(a, 0), v, r); });
    case 30: {
      uint32_t activity = 0;
      bool result = false;
      const HResult hr = s.GetConnActivity(Word(a, 0), activity, result);
      return Finish(hr, result, json::array({activity}));
    }
    case 31: {
      uint32_t activity = 0;
      std::string file;
      bool result = false;
      const HResult hr = s.GetConnActivityEx(Word(a, 0), activity, file, result);
      return Finish(hr, result, json::array({activity, result ? json(file) : json(nullptr)}));
    }
    case 32: return BoolCall([&](bool& r) { return s.SpyConn(Word(a, 0), r); });
    case 33: return BoolCall([&](bool& r) { return s.StopSpy(Word(a, 0), r); });
    case 34: return BoolCall([&](bool& r) { return s.KillConn(Word(a, 0), Word(a, 1), r); });
    case 35: return BoolCall([&](bool& r) { return s.StopTransfer(Word(a, 0), r); });
    case 36: return VariantOutCall([&](Variant& v, bool& r) { return s.GetServerStat(v, r); });
    case 37: return VariantOutCall([&](Variant& v, bool& r) { return s.GetUserStat(Text(a, 0), v, r); });
    case 38: return VariantOutCall([&](Variant& v, bool& r) { return s.GetConnStat(Word(a, 0), v, r); });
    case 39: {
      int64_t down = 0, up = 0;
      bool result = false;
      const HResult hr = s.GetServerTempStatandReset(down, up, result);
      return Finish(hr, result, json::array({down, up}));
    }
    case 40: {
      int64_t down = 0, up = 0;
      bool result = false;
      const HResult hr = s.GetConnTempStatandReset(Word(a, 0), down, up, result);
      return Finish(hr, result, json::array({down, up}));
    }
    case 41: return NoResult(s.UpdateDirCache());
    case 42:
      if (get) return TextCall([&](std::string& r) { return s.get_serverEventConfig(r); });
      return NoResult(s.put_serverEventConfig(Text(a, 0)));
    case 43:
      if (get) return TextCall([&](std::string& r) { return s.get_serverReplyConfig(r); });
      return NoResult(s.put_serverReplyConfig(Text(a, 0)));
    case 44: return BoolCall([&](bool& r) { return s.AuthUser(Text(a, 0), Text(a, 1), r); });
    case 45: return BoolCall([&](bool& r) { return s.ChangeUserPassword(Text(a, 0), Text(a, 1), r); });
    default: return Finish(ZorasvcLib::S_FALSE, nullptr);
  }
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
