/*
 * Gives the automation object's two members fixed answers, each returning S_OK; neither one reads
 * its argument or any stored state.
 */
#include "engine/automation/zorad.h"

namespace ZORAD {

ZorasvcLib::HResult CZorad::Reserve(uint32_t /*reserved*/, bool& result) {
  result = true;
  return ZorasvcLib::S_OK;
}

ZorasvcLib::HResult CZorad::get_serverNames(std::string& result) {
  result = "<ftpd><server>default</server></ftpd>";
  return ZorasvcLib::S_OK;
}

}  // namespace ZORAD
