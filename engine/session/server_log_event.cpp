/*
 * Builds the events the log hub queues for its listeners, with one factory per kind. Each factory
 * fills only the fields that its listener entry needs and leaves the rest at their zero defaults.
 * DeliverTo later reads the stored kind and makes the one matching listener call. number_ is
 * shared between kinds: it holds the port for a start, the connected milliseconds for a
 * disconnect, the transfer milliseconds for a finished file, the refusal type for a denial and the
 * level for a system message. text_ holds either a text or a path.
 */
#include "engine/session/server_log_event.h"

#include <utility>

namespace ZORAD {

CServerLogEvent CServerLogEvent::ServerStart(bool ok, uint32_t ip, uint32_t port) {
  CServerLogEvent event(Kind::kServerStart);
  event.ok_ = ok;
  event.ip_ = ip;
  // The port goes into the shared number_ field, which DeliverTo passes back as the third argument
  // of NotifyServerStart.
  event.number_ = port;
  return event;
}

CServerLogEvent CServerLogEvent::ServerStop() { return CServerLogEvent(Kind::kServerStop); }

CServerLogEvent CServerLogEvent::NewConnection(uint32_t id, uint32_t ip) {
  CServerLogEvent event(Kind::kNewConnection);
  event.id_ = id;
  event.ip_ = ip;
  return event;
}

CServerLogEvent CServerLogEvent::DisConnect(uint32_t id, const CSessionCounters& counters, uint32_t connectedMs) {
  CServerLogEvent event(Kind::kDisConnect);
  event.id_ = id;
  event.counters_ = counters;
  // number_ here carries how long the session lasted, and counters_ is a copy taken when the event
  // is made.
  event.number_ = connectedMs;
  return event;
}

CServerLogEvent CServerLogEvent::WithText(Kind kind, uint32_t id, std::string text) {
  CServerLogEvent event(kind);
  event.id_ = id;
  event.text_ = std::move(text);
  return event;
}

CServerLogEvent CServerLogEvent::FileOver(Kind kind, uint32_t id, std::string path, uint64_t bytes,
                                          uint32_t milliseconds) {
  CServerLogEvent event(kind);
  event.id_ = id;
  // The path shares text_ with the other text kinds, so DeliverTo hands it to the file-over
  // entries in the text position.
  event.text_ = std::move(path);
  event.bytes_ = bytes;
  event.number_ = milliseconds;
  return event;
}

CServerLogEvent CServerLogEvent::DenyConnection(uint32_t ip, int32_t type) {
  CServerLogEvent event(Kind::kDenyConnection);
  event.ip_ = ip;
  // The signed refusal type is kept as its unsigned bit pattern, and DeliverTo casts it back to
  // int32_t before the call.
  event.number_ = static_cast<uint32_t>(type);
  return event;
}

CServerLogEvent CServerLogEvent::SysMessage(uint32_t level, std::string text) {
  CServerLogEvent event(Kind::kSysMessage);
  event.number_ = level;
  event.text_ = std::move(text);
  return event;
}

// The switch has no default: each Kind has its own case, and each case returns the listener's void
// call directly.
void CServerLogEvent::DeliverTo(IServerLogListener& listener) const {
  switch (kind_) {
    case Kind::kServerStart:
      return listener.NotifyServerStart(ok_, ip_, number_);
    case Kind::kServerStop:
      return listener.NotifyServerStop();
    case Kind::kNewConnection:
      return listener.NotifyNewConnection(id_, ip_);
    case Kind::kDisConnect:
      return listener.NotifyDisConnect(id_, counters_, number_);
    case Kind::kLogin:
      return listener.NotifyLogin(id_, text_);
    case Kind::kClientCmd:
      return listener.NotifyClientCmd(id_, text_);
    case Kind::kServerReply:
      return listener.NotifyServerReply(id_, text_);
    case Kind::kChangeDir:
      return listener.NotifyChangeDir(id_, text_);
    case Kind::kBeginSendFile:
      return listener.NotifyBeginSendFile(id_, text_);
    case Kind::kBeginRecvFile:
      return listener.NotifyBeginRecvFile(id_, text_);
    case Kind::kSendFileOver:
      return listener.NotifySendFileOver(id_, text_, bytes_, number_);
    case Kind::kRecvFileOver:
      return listener.NotifyRecvFileOver(id_, text_, bytes_, number_);
    case Kind::kDenyConnection:
      return listener.NotifyDenyConnection(ip_, static_cast<int32_t>(number_));
    case Kind::kSysMessage:
      return listener.NotifySysMessage(number_, text_);
  }
}

}  // namespace ZORAD
