/*
 * Hands an event read off the wire to the matching method of an IZServerEvents sink.
 * DeliverZServerEvent first checks the event against the event table by dispid, name and argument
 * fit, then a switch built from the rows of zserver_events.def picks the method for the dispid.
 * Deliver turns each JSON argument, by position, into the value type of the method's parameter and
 * calls the method with them. False means the event was not delivered: unknown, mismatched, or a
 * dispid with no row.
 */
#include "platform/ipc/event_reader.h"

#include <cstddef>
#include <tuple>
#include <utility>

#include "idl/member_signature.h"
#include "platform/ipc/wire_value.h"

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::IZServerEvents;
using ZorasvcLib::WireEvent;

namespace {

const WireEvent* CheckedEvent(const WireIncoming& incoming, std::span<const WireEvent> table) {
  const WireEvent* event = ZorasvcLib::FindEvent(table, incoming.dispid);
  // Null unless the dispid is in the table, its name matches and ArgsFitEvent accepts the
  // arguments, so Deliver can index |args| by position.
  if (event == nullptr || event->name != incoming.event || !ArgsFitEvent(incoming.args, *event)) return nullptr;
  return event;
}

// Calls |event| of |sink| with |args|, which fit the event's row.
template <typename... P>
void Deliver(IZServerEvents& sink, void (IZServerEvents::*event)(P...), const json& args) {
  std::tuple<ZorasvcLib::ParamValue<P>...> values{};
  // The comma fold reads the arguments in order, the Ith JSON value into the Ith parameter value.
  [&]<size_t... I>(std::index_sequence<I...>) { (ReadWireValue(args[I], std::get<I>(values)), ...); }
  (std::index_sequence_for<P...>{});
  std::apply([&](auto&... value) { (sink.*event)(value...); }, values);
}

}  // namespace

bool DeliverZServerEvent(const WireIncoming& incoming, IZServerEvents& sink) {
  if (CheckedEvent(incoming, ZorasvcLib::ZServerEvents()) == nullptr) return false;
  switch (incoming.dispid) {
#define ZSERVER_EVENT(NAME, DISPID, USE, ...)              \
  case DISPID:                                             \
    Deliver(sink, &IZServerEvents::NAME, incoming.args); \
    return true;
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
  }
  return false;
}

}  // namespace platform::ipc
