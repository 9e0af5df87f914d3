/*
 * Turns an address pattern into a network-order net and mask, tells whether a pattern reads
 * exactly as written, and reads a strict dotted quad. ParseIpv4Pattern splits the address part and
 * places the parts at the front or back of four positions. It then builds net and mask in host
 * order, one octet per shift, before htonl. The other two use IsSmallNumber to refuse whatever the
 * lenient atoi reading would change.
 */
#include "platform/text/ipv4_pattern.h"

#include <arpa/inet.h>

#include <array>
#include <vector>

#include "platform/text/c_number.h"

namespace platform::text {
namespace {

constexpr std::string_view kWildcard = "*";

std::vector<std::string_view> SplitOctets(std::string_view address) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Parts past the fourth are dropped and empty pieces skipped: "1.2.3.4.5" gives four parts,
  // "1..2" two.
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
  // With a leading dot the parts end at the last position: ".5" has one part, first = 3, giving
  // *,*,*,5.
  const size_t first = address.starts_with('.') ? 4 - parts.size() : 0;
  for (size_t i = 0; i < parts.size(); ++i) positions[first + i] = parts[i];
  return positions;
}

uint32_t PrefixMask(int32_t prefix) {
  if (prefix <= 0) return 0xFFFFFFFFu;
  // Shifting a 32-bit value by 32 would be undefined, hence the separate branch. Prefix 16 gives
  // ~(0xFFFFFFFF >> 16) = 0xFFFF0000.
  return prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
}

// One to |digits| decimal digits of at most |maximum|; |leadingZero|
// allows "007".
bool IsSmallNumber(std::string_view text, size_t digits, uint32_t maximum, bool leadingZero) {
  if (text.empty() || text.size() > digits) return false;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (!leadingZero && text.size() > 1 && text.front() == '0') return false;
  uint32_t value = 0;
  // The length check bounds the value (at most three digits in every call here), so it cannot
  // overflow.
  for (char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value <= maximum;
}

}  // namespace

bool ParseIpv4Pattern(std::string_view pattern, uint32_t& net, uint32_t& mask) {
  int32_t prefix = 0;
  std::string_view address = pattern;
  if (const size_t slash = pattern.find('/'); slash != std::string_view::npos) {
    prefix = ParseCInt(pattern.substr(slash + 1));
    if (prefix < 0) prefix = 0;
    if (prefix > 32) prefix = 32;
    address = pattern.substr(0, slash);
  }

  const std::vector<std::string_view> parts = SplitOctets(address);
  if (parts.empty()) return false;

  uint32_t hostNet = 0;
  uint32_t hostMask = 0;
  for (std::string_view octet : PlaceOctets(address, parts)) {
    // Every position shifts, wildcards included, so a wildcard leaves eight zero bits in both net
    // and mask. "10.1.*.*" gives net 0x0A010000, mask 0xFFFF0000.
    hostNet <<= 8;
    hostMask <<= 8;
    if (octet == kWildcard) continue;
    const int32_t value = ParseCInt(octet);
    if (value < 0 || value > 255) return false;
    hostNet |= static_cast<uint32_t>(value);
    hostMask |= 0xFFu;
  }
  // The prefix only narrows: "10/24" keeps mask 0xFF000000, since the octets already gave fewer
  // than 24 bits.
  hostMask &= PrefixMask(prefix);

  mask = htonl(hostMask);
  net = htonl(hostNet) & mask;
  return true;
}

bool IsExactIpv4Pattern(std::string_view pattern) {
  std::string_view address = pattern;
  if (const size_t slash = pattern.find('/'); slash != std::string_view::npos) {
    if (!IsSmallNumber(pattern.substr(slash + 1), 2, 32, true)) return false;
    address = pattern.substr(0, slash);
  }
  // Only one dot is allowed at each edge; any further empty part fails IsSmallNumber, so "1..2"
  // and "." are refused.
  if (address.starts_with('.')) address.remove_prefix(1);
  if (address.ends_with('.')) address.remove_suffix(1);
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = std::min(address.find('.', start), address.size());
    const std::string_view part = address.substr(start, dot - start);
    if (part != kWildcard && !IsSmallNumber(part, 3, 255, true)) return false;
    if (++parts > 4) return false;
    if (dot == address.size()) break;
    start = dot + 1;
  }
  return true;
}

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
  uint32_t host = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth octet runs to the end of the text, so trailing characters such as a blank fail
    // IsSmallNumber.
    const size_t dot = part < 3 ? text.find('.', start) : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view octet = text.substr(start, dot - start);
    if (!IsSmallNumber(octet, 3, 255, false)) return std::nullopt;
    host = (host << 8) | ParseCUnsigned(octet);
    start = dot + 1;
  }
  if (host == 0xFFFFFFFFu) return std::nullopt;
  return htonl(host);
}

}  // namespace platform::text
