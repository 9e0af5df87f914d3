#pragma once

// CServerLogEvent: one event of the log hub on its way to a listener, kept
// in the listener's queue until its delivery thread hands it over.

#include <cstdint>
#include <string>

#include "engine/log/session_info.h"
#include "engine/session/server_log_listener.h"

namespace ZORAD {

class CServerLogEvent {
 public:
  enum class Kind : uint8_t {
    kServerStart,
    kServerStop,
    kNewConnection,
    kDisConnect,
    kLogin,
    kClientCmd,
    kServerReply,
    kChangeDir,
    kBeginSendFile,
    kBeginRecvFile,
    kSendFileOver,
    kRecvFileOver,
    kDenyConnection,
    kSysMessage,
  };

  static CServerLogEvent ServerStart(bool ok, uint32_t ip, uint32_t port);
  static CServerLogEvent ServerStop();
  static CServerLogEvent NewConnection(uint32_t id, uint32_t ip);
  static CServerLogEvent DisConnect(uint32_t id, const CSessionCounters& counters, uint32_t connectedMs);
  // kLogin, kClientCmd, kServerReply, kChangeDir, kBeginSendFile and
  // kBeginRecvFile: an identifier and a text.
  static CServerLogEvent WithText(Kind kind, uint32_t id, std::string text);
  // kSendFileOver or kRecvFileOver.
  static CServerLogEvent FileOver(Kind kind, uint32_t id, std::string path, uint64_t bytes, uint32_t milliseconds);
  static CServerLogEvent DenyConnection(uint32_t ip, int32_t type);
  static CServerLogEvent SysMessage(uint32_t level, std::string text);

  Kind kind() const { return kind_; }
  // Calls the entry of |listener| that matches the event.
  void DeliverTo(IServerLogListener& listener) const;

 private:
  explicit CServerLogEvent(Kind kind) : kind_(kind) {}

  Kind kind_;
  uint32_t id_ = 0;
  uint32_t ip_ = 0;
  uint32_t number_ = 0;  // port, milliseconds or refusal type
  uint64_t bytes_ = 0;
  bool ok_ = false;
  CSessionCounters counters_;
  std::string text_;
};

}  // namespace ZORAD
