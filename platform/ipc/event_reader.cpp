#include "platform/ipc/event_reader.h"

#include "platform/ipc/variant_json.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::WireEvent;

namespace {

const WireEvent* CheckedEvent(const WireIncoming& incoming, std::span<const WireEvent> table) {
  const WireEvent* event = ZorasvcLib::FindEvent(table, incoming.dispid);
  if (event == nullptr || event->name != incoming.event || !ArgsFitEvent(incoming.args, *event)) return nullptr;
  return event;
}

}  // namespace

bool DeliverZServerEvent(const WireIncoming& incoming, ZorasvcLib::IZServerEvents& sink) {
  if (CheckedEvent(incoming, ZorasvcLib::ZServerEvents()) == nullptr) return false;
  const json& a = incoming.args;
  auto word = [&](size_t i) { return a[i].get<uint32_t>(); };
  auto text = [&](size_t i) { return a[i].get<std::string>(); };
  switch (incoming.dispid) {
    case 1: sink.SysMessage(word(0), text(1)); break;
    case 2: sink.ServerStart(word(0), word(1), word(2)); break;
    case 3: sink.ServerStop(); break;
    case 4: sink.NewConnection(word(0), word(1)); break;
    case 5: {
      ZorasvcLib::Variant stat;
      VariantFromJson(a[1], stat);
      sink.DisConnect(word(0), stat);
      break;
    }
    case 6: sink.Login(word(0), text(1)); break;
    case 7: sink.ClientCmd(word(0), text(1)); break;
    case 8: sink.ServerReply(word(0), text(1)); break;
    case 9: sink.ChangeDir(word(0), text(1)); break;
    case 10: sink.BeginSendFile(word(0), text(1)); break;
    case 11: sink.BeginRecvFile(word(0), text(1)); break;
    case 12: sink.SendFileOver(word(0), text(1), a[2].get<int64_t>(), word(3)); break;
    case 13: sink.RecvFileOver(word(0), text(1), a[2].get<int64_t>(), word(3)); break;
    case 14: sink.DenyConnection(word(0), a[1].get<int32_t>()); break;
    case 15: sink.UserMessage(word(0), text(1)); break;
    default: return false;
  }
  return true;
}

}  // namespace platform::ipc
