#pragma once

// IZorad: the engine-level automation interface. Its members, dispatch
// identifiers and contracts are the rows of idl/zorad_members.def.

#include <cstdint>
#include <string>

#include "idl/hresult.h"
#include "idl/parameter_list.h"

namespace ZorasvcLib {

class IZorad {
 public:
  virtual ~IZorad() = default;

#define ZORAD_MEMBER(NAME, DISPID, USE, ...) virtual HResult NAME IDL_PARAMETERS(__VA_ARGS__) = 0;
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER
};

}  // namespace ZorasvcLib
