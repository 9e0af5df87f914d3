#pragma once

// IZServerEvents: the sink of the engine's outgoing event interface
// _IZServerEvents (the leading underscore is kept in the wire table only).
// Its events, their dispatch identifiers and what they carry are the rows
// of idl/zserver_events.def. A sink may leave UserMessage, which is never
// sent, empty.

#include <cstdint>
#include <string>

#include "idl/parameter_list.h"
#include "idl/variant.h"

namespace ZorasvcLib {

class IZServerEvents {
 public:
  virtual ~IZServerEvents() = default;

#define ZSERVER_EVENT(NAME, DISPID, USE, ...) virtual void NAME IDL_PARAMETERS(__VA_ARGS__) = 0;
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT
};

}  // namespace ZorasvcLib
