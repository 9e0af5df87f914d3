/*
 * Turns each _IZServerEvents call into one event line, composed from the event table, and sends it
 * through the shared EventChannel with a weight taken from the event's use. Log lines the channel
 * skips are counted in skipped_. While that count is nonzero, every later send first tries a
 * SysMessage notice of it, and a notice that cannot go yet puts its count back. A refused line, or
 * an identifier the table lacks, throws EventChannelClosed.
 */
#include "platform/ipc/event_writer.h"

#include <string_view>
#include <utility>

#include "idl/member_signature.h"
#include "platform/ipc/wire_message.h"
#include "platform/ipc/wire_value.h"

namespace platform::ipc {

using nlohmann::json;

ZServerEventWriter::ZServerEventWriter(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}

namespace {

// SysMessage's dispatch identifier, as its row has it.
constexpr int32_t kSysMessageDispid =
#define ZSERVER_EVENT(NAME, DISPID, USE, ...) std::string_view(#NAME) == "SysMessage" ? DISPID:
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
                                            0;
// The conditional chain falls through to 0 when no row is named SysMessage, so this stops the
// build instead of composing notices under an unknown identifier.
static_assert(kSysMessageDispid != 0);

EventChannel::Weight WeightOf(ZorasvcLib::EventUse use) {
  return use == ZorasvcLib::EventUse::kLog ? EventChannel::Weight::kLog : EventChannel::Weight::kState;
}

template <typename... T>
json EventArgs(const T&... values) {
  json args = json::array();
  (args.push_back(WireValueJson(values)), ...);
  return args;
}

std::string Compose(int32_t dispid, const json& args) {
  const ZorasvcLib::WireEvent* event = ZorasvcLib::FindEvent(ZorasvcLib::ZServerEvents(), dispid);
  // An identifier missing from the table is treated like a closed channel, so the caller stops
  // delivering events.
  if (event == nullptr) throw EventChannelClosed();
  return ComposeEvent(*event, args);
}

}  // namespace

// A count of 1 takes the singular wording; 0 never reaches here.
std::string SkippedLogLinesNotice(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " connection log line was" : " connection log lines were") +
         " skipped: the engine's events came faster than this window took them.";
}

void ZServerEventWriter::TellSkipped() { SendSkippedNotice(EventChannel::Weight::kState); }

bool ZServerEventWriter::SendSkippedNotice(EventChannel::Weight weight) {
  // exchange takes the count atomically, so two threads never report the same skipped lines. Lines
  // skipped meanwhile add to the fresh count.
  const uint64_t count = skipped_.exchange(0);
  if (count == 0) return true;
  const std::string line = Compose(kSysMessageDispid, json::array({kSkippedNoticeLevel, SkippedLogLinesNotice(count)}));
  // With an event, the notice is a log line too: while the peer is still
  // behind it waits, and the count grows.
  switch (channel_->Send(line, weight)) {
    case EventChannel::Outcome::kQueued: return true;
    // Example: a notice for 12 is skipped while 2 more lines were skipped, which leaves skipped_
    // at 14.
    case EventChannel::Outcome::kSkipped: skipped_ += count; return false;
    case EventChannel::Outcome::kClosed: throw EventChannelClosed();
  }
  return false;
}

void ZServerEventWriter::Send(int32_t dispid, json args, EventChannel::Weight weight) {
  const std::string line = Compose(dispid, args);
  // The line is composed first, so an unknown identifier throws before any notice goes out.
  // Example: skipped_ is 3 and a log event comes. If the notice is skipped, its 3 are put back and
  // this event makes 4, unsent. A state event still goes out, and the count waits.
  if (skipped_.load(std::memory_order_relaxed) != 0 && !SendSkippedNotice(EventChannel::Weight::kLog) &&
      weight == EventChannel::Weight::kLog) {
    ++skipped_;
    return;
  }
  switch (channel_->Send(line, weight)) {
    case EventChannel::Outcome::kQueued: return;
    case EventChannel::Outcome::kSkipped: ++skipped_; return;
    case EventChannel::Outcome::kClosed: throw EventChannelClosed();
  }
}

// Defines one method per row of the event table. Each packs its arguments in order and sends them
// with the row's identifier.
#define ZSERVER_EVENT(NAME, DISPID, USE, ...)                                                           \
  void ZServerEventWriter::NAME IDL_PARAMETERS(__VA_ARGS__) {                                           \
    Send(DISPID, EventArgs(IDL_ARGUMENTS(__VA_ARGS__)), WeightOf(ZorasvcLib::EventUse::USE));           \
  }
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT

}  // namespace platform::ipc
