#include "platform/ipc/event_writer.h"

#include <utility>

#include "platform/ipc/variant_json.h"
#include "platform/ipc/wire_message.h"

namespace platform::ipc {

using nlohmann::json;

ZServerEventWriter::ZServerEventWriter(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}

namespace {

constexpr int32_t kSysMessageDispid = 1;

std::string Compose(int32_t dispid, const json& args) {
  const ZorasvcLib::WireEvent* event = ZorasvcLib::FindEvent(ZorasvcLib::ZServerEvents(), dispid);
  if (event == nullptr) throw EventChannelClosed();
  return ComposeEvent(*event, args);
}

}  // namespace

std::string SkippedLogLinesNotice(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " connection log line was" : " connection log lines were") +
         " skipped: the engine's events came faster than this window took them.";
}

bool ZServerEventWriter::SendSkippedNotice() {
  const uint64_t count = skipped_.exchange(0);
  if (count == 0) return true;
  const std::string line = Compose(kSysMessageDispid, json::array({kSkippedNoticeLevel, SkippedLogLinesNotice(count)}));
  // The notice is a log line too: while the peer is still behind it waits,
  // and the count grows.
  switch (channel_->Send(line, EventChannel::Weight::kLog)) {
    case EventChannel::Outcome::kQueued: return true;
    case EventChannel::Outcome::kSkipped: skipped_ += count; return false;
    case EventChannel::Outcome::kClosed: throw EventChannelClosed();
  }
  return false;
}

void ZServerEventWriter::Send(int32_t dispid, json args, EventChannel::Weight weight) {
  const std::string line = Compose(dispid, args);
  if (skipped_.load(std::memory_order_relaxed) != 0 && !SendSkippedNotice() && weight == EventChannel::Weight::kLog) {
    ++skipped_;
    return;
  }
  switch (channel_->Send(line, weight)) {
    case EventChannel::Outcome::kQueued: return;
    case EventChannel::Outcome::kSkipped: ++skipped_; return;
    case EventChannel::Outcome::kClosed: throw EventChannelClosed();
  }
}

void ZServerEventWriter::SysMessage(uint32_t msgLevel, const std::string& sysMessage) {
  Send(1, json::array({msgLevel, sysMessage}));
}
void ZServerEventWriter::ServerStart(uint32_t ok, uint32_t ip, uint32_t port) { Send(2, json::array({ok, ip, port})); }
void ZServerEventWriter::ServerStop() { Send(3, json::array()); }
void ZServerEventWriter::NewConnection(uint32_t id, uint32_t ip) { Send(4, json::array({id, ip})); }
void ZServerEventWriter::DisConnect(uint32_t id, const ZorasvcLib::Variant& stat) {
  Send(5, json::array({id, VariantToJson(stat)}));
}
void ZServerEventWriter::Login(uint32_t id, const std::string& userName) { Send(6, json::array({id, userName})); }
void ZServerEventWriter::ClientCmd(uint32_t id, const std::string& cmd) {
  Send(7, json::array({id, cmd}), EventChannel::Weight::kLog);
}
void ZServerEventWriter::ServerReply(uint32_t id, const std::string& reply) {
  Send(8, json::array({id, reply}), EventChannel::Weight::kLog);
}
void ZServerEventWriter::ChangeDir(uint32_t id, const std::string& curdir) { Send(9, json::array({id, curdir})); }
void ZServerEventWriter::BeginSendFile(uint32_t id, const std::string& file) { Send(10, json::array({id, file})); }
void ZServerEventWriter::BeginRecvFile(uint32_t id, const std::string& file) { Send(11, json::array({id, file})); }
void ZServerEventWriter::SendFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                                      uint32_t transferTime) {
  Send(12, json::array({id, file, cbTotalTransfer, transferTime}));
}
void ZServerEventWriter::RecvFileOver(uint32_t id, const std::string& file, int64_t cbTotalTransfer,
                                      uint32_t transferTime) {
  Send(13, json::array({id, file, cbTotalTransfer, transferTime}));
}
void ZServerEventWriter::DenyConnection(uint32_t ip, int32_t type) { Send(14, json::array({ip, type})); }
void ZServerEventWriter::UserMessage(uint32_t id, const std::string& message) { Send(15, json::array({id, message})); }

}  // namespace platform::ipc
