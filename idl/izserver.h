#pragma once

// IZServer: the engine's automation interface for its one FTP server, as the
// engine implements it and as the administration program calls it (through
// its automation client over the engine's socket, or a fake in tests).
//
// Its members, their order, dispatch identifiers and contracts are the rows
// of idl/zserver_members.def. In arguments are the caller's; out arguments
// are the caller's objects that the member fills.

#include <cstdint>
#include <string>

#include "idl/hresult.h"
#include "idl/parameter_list.h"
#include "idl/variant.h"

namespace ZorasvcLib {

class IZServer {
 public:
  virtual ~IZServer() = default;

#define ZSERVER_MEMBER(NAME, DISPID, USE, ...) virtual HResult NAME IDL_PARAMETERS(__VA_ARGS__) = 0;
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
};

}  // namespace ZorasvcLib
