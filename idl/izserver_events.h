#pragma once

// IZServerEvents: the sink of the engine's outgoing event interface
// _IZServerEvents (the leading underscore is kept in the wire table only).
// A listening ZServer object receives these events in the order the engine
// produced them; a connection's NewConnection comes first and its DisConnect
// last. Addresses are IPv4 values with the first octet in the low byte;
// paths are the engine's real paths. SysMessage and UserMessage are
// declared and never sent; a sink may leave them empty.

#include <cstdint>
#include <string>

#include "idl/variant.h"

namespace ZorasvcLib {

class IZServerEvents {
 public:
  virtual ~IZServerEvents() = default;

  virtual void SysMessage(uint32_t msgLevel, const std::string& sysMessage) = 0;
  // ok 1 after a successful start, 0 after a failed one.
  virtual void ServerStart(uint32_t ok, uint32_t ip, uint32_t port) = 0;
  virtual void ServerStop() = 0;
  virtual void NewConnection(uint32_t id, uint32_t ip) = 0;
  // |stat|: eight words: files down, files up, bytes down (high, low),
  // bytes up (high, low), session credit (high, low).
  virtual void DisConnect(uint32_t id, const Variant& stat) = 0;
  virtual void Login(uint32_t id, const std::string& userName) = 0;
  // The command as logged; PASS arguments arrive masked.
  virtual void ClientCmd(uint32_t id, const std::string& cmd) = 0;
  virtual void ServerReply(uint32_t id, const std::string& reply) = 0;
  virtual void ChangeDir(uint32_t id, const std::string& curdir) = 0;
  virtual void BeginSendFile(uint32_t id, const std::string& file) = 0;
  virtual void BeginRecvFile(uint32_t id, const std::string& file) = 0;
  virtual void SendFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                            uint32_t transferTime) = 0;
  virtual void RecvFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                            uint32_t transferTime) = 0;
  // type 0 address rules or anti-hammer, 1 a ban, 2 a connection limit.
  virtual void DenyConnection(uint32_t ip, int32_t type) = 0;
  virtual void UserMessage(uint32_t id, const std::string& message) = 0;
};

}  // namespace ZorasvcLib
