#pragma once

// CIpNet: an IPv4 address pattern, the one syntax that every address list of
// the engine shares (the <ipaccess> rules, the <logip> rules of the log
// filters and the <ignoreout_ip> pattern of passive mode).
//
// Syntax: an address part, optionally followed by "/" and a prefix length.
//  - The prefix length is the text after the first "/", read as atoi reads
//    it and clamped to 0..32. 0 (also a missing or unreadable length) leaves
//    the mask as the octets make it; 1..32 cut the mask to that many bits.
//  - The address part is split at "."; empty parts are skipped and at most
//    four are taken. No part at all makes the pattern invalid.
//  - Fewer than four parts: when the address part begins with "." they fill
//    the last positions (".5" is any address ending in 5), otherwise the
//    first ("10" is any address beginning with 10); the rest are wildcards.
//  - A part "*" is a wildcard. Any other part is read as atoi reads it (so
//    "abc" is 0 and "7x" is 7); below 0 or above 255 the pattern is invalid.
//
// Addresses are IPv4 in network byte order, as a socket address holds them;
// net and mask are kept in the same order, so matching needs no conversion:
// an address matches when (address AND mask) == net.
//
// A CIpNet is a plain value; it has no lock. Its owner guards it.

#include <cstdint>
#include <string>
#include <string_view>

namespace ZORAD {

class CIpNet {
 public:
  CIpNet() = default;

  // Reads |pattern| (without sign). On success keeps the text as given and
  // returns true; otherwise the pattern becomes empty (no text, matches
  // nothing) and the result is false.
  bool Parse(std::string_view pattern);

  // The pattern syntax above into |net| and |mask| (network byte order);
  // false, with both untouched, when the pattern is invalid.
  static bool ParsePattern(std::string_view pattern, uint32_t& net, uint32_t& mask);

  // True when a valid pattern is held and |address| (network order) matches
  // it. An empty pattern matches nothing, whatever its net; a valid pattern
  // whose net is 0 (such as "*") matches what it says.
  bool Matches(uint32_t address) const { return valid_ && (address & mask_) == net_; }

  bool IsSetForTesting() const { return valid_; }
  const std::string& GetText() const { return text_; }
  uint32_t GetNetForTesting() const { return net_; }
  uint32_t GetMaskForTesting() const { return mask_; }

  bool operator==(const CIpNet&) const = default;

 private:
  std::string text_;
  uint32_t net_ = 0;
  uint32_t mask_ = 0;
  bool valid_ = false;
};

}  // namespace ZORAD
