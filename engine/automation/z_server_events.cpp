// CZServer's side of the log hub: the Notify entries and the wait of
// StartServer and StopServer for their events.

#include <chrono>

#include "engine/automation/z_server.h"
#include "engine/session/server_log.h"

namespace ZORAD {

using ZorasvcLib::Variant;

namespace {

// Splits a 64-bit counter into its upper 32 bits (High) and lower 32 bits (Low); for (1 << 32) +
// 5, High gives 1 and Low gives 5.
Variant High(uint64_t value) { return Variant::UInt32(static_cast<uint32_t>(value >> 32)); }
Variant Low(uint64_t value) { return Variant::UInt32(static_cast<uint32_t>(value)); }

}  // namespace

// Eight words in this order: filesDown, filesUp, then bytesDown, bytesUp and credit, each as its
// high word followed by its low word. Counters of 2 files down, (1 << 32) + 5 bytes down and
// credit 7 give 2 0 1 5 0 0 0 7; default counters give eight zeros.
Variant CZServer::ConnStatArray(const CSessionCounters& counters) {
  return Variant::Array({Variant::UInt32(counters.filesDown), Variant::UInt32(counters.filesUp),
                         High(counters.bytesDown), Low(counters.bytesDown), High(counters.bytesUp),
                         Low(counters.bytesUp), High(counters.credit), Low(counters.credit)});
}

void CZServer::NotifyServerStart(bool ok, uint32_t ip, uint32_t port) {
  // The sink is called before the count is raised, so a StartServer waiting in AwaitDelivery wakes
  // only after the sink has returned. If the sink throws, the count stays as it was, and that wait
  // ends at kEventWaitMs.
  sink_->ServerStart(ok ? 1 : 0, ip, port);
  {
    std::lock_guard<std::mutex> hold(deliveredMutex_);
    ++delivered_.starts;
  }
  // Waiters are woken after the lock is released, so a woken waiter does not block at once on the
  // mutex.
  deliveredChanged_.notify_all();
}

void CZServer::NotifyServerStop() {
  sink_->ServerStop();
  {
    std::lock_guard<std::mutex> hold(deliveredMutex_);
    ++delivered_.stops;
  }
  deliveredChanged_.notify_all();
}

void CZServer::NotifyNewConnection(uint32_t id, uint32_t ip) { sink_->NewConnection(id, ip); }

void CZServer::NotifyDisConnect(uint32_t id, const CSessionCounters& counters, uint32_t /*connectedMs*/) {
  sink_->DisConnect(id, ConnStatArray(counters));
}

void CZServer::NotifyLogin(uint32_t id, const std::string& userName) { sink_->Login(id, userName); }

void CZServer::NotifyClientCmd(uint32_t id, const std::string& command) { sink_->ClientCmd(id, command); }

void CZServer::NotifyServerReply(uint32_t id, const std::string& reply) { sink_->ServerReply(id, reply); }

void CZServer::NotifyChangeDir(uint32_t id, const std::string& directory) { sink_->ChangeDir(id, directory); }

void CZServer::NotifyBeginSendFile(uint32_t id, const std::string& path) { sink_->BeginSendFile(id, path); }

void CZServer::NotifyBeginRecvFile(uint32_t id, const std::string& path) { sink_->BeginRecvFile(id, path); }

void CZServer::NotifySendFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) {
  // The byte count crosses to the sink as a signed 64-bit value, whole rather than split:
  // 4294967301 arrives as 4294967301.
  sink_->SendFileOver(id, path, static_cast<int64_t>(bytes), milliseconds);
}

void CZServer::NotifyRecvFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t milliseconds) {
  sink_->RecvFileOver(id, path, static_cast<int64_t>(bytes), milliseconds);
}

void CZServer::NotifyDenyConnection(uint32_t ip, int32_t type) { sink_->DenyConnection(ip, type); }

void CZServer::NotifySysMessage(uint32_t level, const std::string& message) { sink_->SysMessage(level, message); }

void CZServer::TellSkipped() {
  // Both callbacks are optional: an empty std::function is skipped rather than called.
  if (tellSkipped_) tellSkipped_();
}

void CZServer::Dropped() {
  if (onDropped_) onDropped_();
}

CZServer::Delivered CZServer::DeliveredNow() const {
  std::lock_guard<std::mutex> hold(deliveredMutex_);
  return delivered_;
}

void CZServer::AwaitDelivery(const Delivered& before, bool start) const {
  // An object that is not listening gets no Notify calls, so waiting here would only run out the
  // full kEventWaitMs.
  if (!Listening()) return;
  std::unique_lock<std::mutex> hold(deliveredMutex_);
  // The predicate compares against the caller's earlier snapshot. A delivery that landed before
  // the wait began still ends it at once, and a spurious wakeup does not.
  deliveredChanged_.wait_for(hold, std::chrono::milliseconds(kEventWaitMs), [&] {
    return start ? delivered_.starts > before.starts : delivered_.stops > before.stops;
  });
}

}  // namespace ZORAD
