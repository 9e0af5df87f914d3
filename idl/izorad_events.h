#pragma once

// IZoradEvents: the sink of the engine-level event interface _IZoradEvents.
// Its one event is declared and never sent.

#include <cstdint>
#include <string>

namespace ZorasvcLib {

class IZoradEvents {
 public:
  virtual ~IZoradEvents() = default;

  virtual void SysMessage(uint32_t msgLevel, const std::string& serverName,
                          const std::string& sysMessage) = 0;
};

}  // namespace ZorasvcLib
