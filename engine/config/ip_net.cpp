/*
 * Wraps the platform IPv4 pattern parser. Parse stores text, net and mask together, and on failure
 * resets the whole object to the empty pattern.
 */
#include "engine/config/ip_net.h"

#include "platform/text/ipv4_pattern.h"

namespace ZORAD {

bool CIpNet::ParsePattern(std::string_view pattern, uint32_t& net, uint32_t& mask) {
  return platform::text::ParseIpv4Pattern(pattern, net, mask);
}

bool CIpNet::Parse(std::string_view pattern) {
  uint32_t net = 0;
  uint32_t mask = 0;
  if (!ParsePattern(pattern, net, mask)) {
    *this = CIpNet();
    return false;
  }
  text_ = std::string(pattern);
  net_ = net;
  mask_ = mask;
  valid_ = true;
  return true;
}

}  // namespace ZORAD
