#pragma once

// CZorad: the engine-level automation object (class "Zorad"). It has no
// state and two fixed members; its event interface _IZoradEvents is never
// fired.

#include "idl/izorad.h"

namespace ZORAD {

class CZorad : public ZorasvcLib::IZorad {
 public:
  // Always true; the argument is not used.
  ZorasvcLib::HResult Reserve(uint32_t reserved, bool& result) override;
  // Always "<ftpd><server>default</server></ftpd>", whatever the server's
  // configured name.
  ZorasvcLib::HResult get_serverNames(std::string& result) override;
};

}  // namespace ZORAD
