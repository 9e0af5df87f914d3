#pragma once

// ZServerEventWriter: the engine side of _IZServerEvents. Each event the
// engine raises on it becomes one event line, sent through the connection's
// channel:
//   {"event":"SendFileOver","dispid":12,"args":[3,"/srv/a",1048576,250]}
//
// Log events (EventUse::kLog in idl/zserver_events.def: ClientCmd and
// ServerReply) the channel skips while the peer is behind
// (automation_object.h). The writer counts what was
// skipped, and with the next event that goes out it first tells the peer
// how many, in a SysMessage of level kSkippedNoticeLevel:
//   "12 connection log lines were skipped: the engine's events came faster than this window took them."
// Its owner also calls TellSkipped every few seconds, so that a skip is
// told within a minute when no event follows it (a quiet server after a
// stall) or while the peer stays behind. State events are never skipped.
//
// When the channel refuses the line (the connection has ended or was
// dropped for a full queue) the writer throws EventChannelClosed, so that
// whoever delivers the events to it stops doing so.
//
// Thread-safe: engine threads raise events on it concurrently.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "idl/izserver_events.h"
#include "idl/parameter_list.h"
#include "platform/ipc/automation_object.h"

namespace platform::ipc {

class EventChannelClosed : public std::runtime_error {
 public:
  EventChannelClosed() : std::runtime_error("automation connection closed") {}
};

// The notice of skipped log lines, for |count| lines.
std::string SkippedLogLinesNotice(uint64_t count);
inline constexpr uint32_t kSkippedNoticeLevel = 0;

class ZServerEventWriter : public ZorasvcLib::IZServerEvents {
 public:
  explicit ZServerEventWriter(std::shared_ptr<EventChannel> channel);

#define ZSERVER_EVENT(NAME, DISPID, USE, ...) void NAME IDL_PARAMETERS(__VA_ARGS__) override;
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
  // The events can no longer be handed over in time: the channel's
  // connection is dropped as one whose peer fell behind.
  void FellBehind() { channel_->FellBehind(); }
  // Sends the notice of the log lines skipped so far, if any, whether or
  // not the peer is still behind: it has waited for an event long enough.
  // Throws EventChannelClosed as the events do.
  void TellSkipped();

 private:
  void Send(int32_t dispid, nlohmann::json args, EventChannel::Weight weight);
  // Sends the notice of the log lines skipped so far, if any, as a line of
  // |weight|; false when it could not go yet (the count is kept for the
  // next event).
  bool SendSkippedNotice(EventChannel::Weight weight);

  std::shared_ptr<EventChannel> channel_;
  std::atomic<uint64_t> skipped_{0};
};

}  // namespace platform::ipc
