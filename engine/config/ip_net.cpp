#include "engine/config/ip_net.h"

#include <arpa/inet.h>

#include <array>
#include <vector>

#include "platform/text/c_number.h"

namespace ZORAD {
namespace {

constexpr std::string_view kWildcard = "*";

std::vector<std::string_view> SplitOctets(std::string_view address) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= address.size() && parts.size() < 4) {
    size_t dot = address.find('.', start);
    if (dot == std::string_view::npos) dot = address.size();
    if (dot > start) parts.push_back(address.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// The four positions, first octet first; missing positions are wildcards.
std::array<std::string_view, 4> PlaceOctets(std::string_view address, const std::vector<std::string_view>& parts) {
  std::array<std::string_view, 4> positions{kWildcard, kWildcard, kWildcard, kWildcard};
  const size_t first = address.starts_with('.') ? 4 - parts.size() : 0;
  for (size_t i = 0; i < parts.size(); ++i) positions[first + i] = parts[i];
  return positions;
}

uint32_t PrefixMask(int32_t prefix) {
  if (prefix <= 0) return 0xFFFFFFFFu;
  return prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
}

}  // namespace

bool CIpNet::ParsePattern(std::string_view pattern, uint32_t& net, uint32_t& mask) {
  int32_t prefix = 0;
  std::string_view address = pattern;
  if (const size_t slash = pattern.find('/'); slash != std::string_view::npos) {
    prefix = platform::text::ParseCInt(pattern.substr(slash + 1));
    if (prefix < 0) prefix = 0;
    if (prefix > 32) prefix = 32;
    address = pattern.substr(0, slash);
  }

  const std::vector<std::string_view> parts = SplitOctets(address);
  if (parts.empty()) return false;

  uint32_t hostNet = 0;
  uint32_t hostMask = 0;
  for (std::string_view octet : PlaceOctets(address, parts)) {
    hostNet <<= 8;
    hostMask <<= 8;
    if (octet == kWildcard) continue;
    const int32_t value = platform::text::ParseCInt(octet);
    if (value < 0 || value > 255) return false;
    hostNet |= static_cast<uint32_t>(value);
    hostMask |= 0xFFu;
  }
  hostMask &= PrefixMask(prefix);

  mask = htonl(hostMask);
  net = htonl(hostNet) & mask;
  return true;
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
