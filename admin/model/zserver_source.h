#pragma once

// IZServerSource: where the configuration objects get the engine's
// automation interface. The main window's engine client implements it and
// connects on first use; tests hand out a recording fake. Every operation
// that reaches the engine asks anew.

#include "idl/izserver.h"

namespace ZORASRV {

class IZServerSource {
 public:
  virtual ~IZServerSource() = default;
  // The interface, or null when none can be obtained (the operation then
  // reports a failure and sends nothing).
  virtual ZorasvcLib::IZServer* Server() = 0;
};

}  // namespace ZORASRV
