#pragma once

// IZorad: the engine-level automation interface. It carries two fixed
// members; its wire names are in idl/wire_table.h.

#include <cstdint>
#include <string>

#include "idl/hresult.h"

namespace ZorasvcLib {

class IZorad {
 public:
  virtual ~IZorad() = default;

  // Always true; the argument is not used.
  virtual HResult Reserve(uint32_t reserved, bool& result) = 0;
  // Always "<ftpd><server>default</server></ftpd>".
  virtual HResult get_serverNames(std::string& result) = 0;
};

}  // namespace ZorasvcLib
