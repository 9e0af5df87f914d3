#pragma once

// ZServerEventWriter: the engine side of _IZServerEvents. Each event the
// engine raises on it becomes one event line, sent through the connection's
// channel:
//   {"event":"SendFileOver","dispid":12,"args":[3,"/srv/a",1048576,250]}
//
// When the channel refuses the line (the connection has ended or was
// dropped for a full queue) the writer throws EventChannelClosed, so that
// whoever delivers the events to it stops doing so.

#include <memory>
#include <stdexcept>

#include "idl/izserver_events.h"
#include "platform/ipc/automation_object.h"

namespace platform::ipc {

class EventChannelClosed : public std::runtime_error {
 public:
  EventChannelClosed() : std::runtime_error("automation connection closed") {}
};

class ZServerEventWriter : public ZorasvcLib::IZServerEvents {
 public:
  explicit ZServerEventWriter(std::shared_ptr<EventChannel> channel);

  void SysMessage(uint32_t msgLevel, const std::string& sysMessage) override;
  void ServerStart(uint32_t ok, uint32_t ip, uint32_t port) override;
  void ServerStop() override;
  void NewConnection(uint32_t id, uint32_t ip) override;
  void DisConnect(uint32_t id, const ZorasvcLib::Variant& stat) override;
  void Login(uint32_t id, const std::string& userName) override;
  void ClientCmd(uint32_t id, const std::string& cmd) override;
  void ServerReply(uint32_t id, const std::string& reply) override;
  void ChangeDir(uint32_t id, const std::string& curdir) override;
  void BeginSendFile(uint32_t id, const std::string& file) override;
  void BeginRecvFile(uint32_t id, const std::string& file) override;
  void SendFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                    uint32_t transferTime) override;
  void RecvFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                    uint32_t transferTime) override;
  void DenyConnection(uint32_t ip, int32_t type) override;
  void UserMessage(uint32_t id, const std::string& message) override;

 private:
  void Send(int32_t dispid, nlohmann::json args);

  std::shared_ptr<EventChannel> channel_;
};

}  // namespace platform::ipc
