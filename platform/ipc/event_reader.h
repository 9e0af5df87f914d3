#pragma once

// The client side of the event interfaces: an event line read from the
// engine (wire_message.h) becomes the call of the sink's method of that
// dispatch identifier.

#include "idl/izserver_events.h"
#include "platform/ipc/wire_message.h"

namespace platform::ipc {

// False (nothing called) when |event| names no event of _IZServerEvents,
// its name and dispatch identifier disagree, or its arguments do not fit.
bool DeliverZServerEvent(const WireIncoming& event, ZorasvcLib::IZServerEvents& sink);

}  // namespace platform::ipc
