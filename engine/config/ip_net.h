#pragma once

// CIpNet: an IPv4 address pattern, the one syntax that every address list of
// the engine shares (the <ipaccess> rules, the <logip> rules of the log
// filters and the <ignoreout_ip> pattern of passive mode).
//
// Syntax: platform/text/ipv4_pattern.h (ParseIpv4Pattern), which the
// administration program checks typed rules with.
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
