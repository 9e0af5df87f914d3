#pragma once

// CEventIpCondition: the client-address condition of an event rule: an
// optional "!", then an address pattern in the syntax every address list of
// the engine shares (CIpNet, engine/config/ip_net.h: "192.168.*.*",
// "10.0.0.0/8", ".1" for any address ending in 1, ...). With "!" the rule
// takes the addresses the pattern does not match.
//
// A text of fewer than two characters ("*", or "!" alone) matches every
// address. A pattern that CIpNet refuses (an octet outside 0..255, no octet
// at all) makes the condition invalid: it matches no address, with or
// without "!", so a mistyped condition never widens a rule.
//
// A plain value, read-only once parsed.

#include <cstdint>
#include <string_view>

#include "engine/config/ip_net.h"

namespace ZORAD {

class CEventIpCondition {
 public:
  // Matches every address until Parse says otherwise.
  CEventIpCondition() = default;

  // Reads |text|; false when it is invalid (see above).
  bool Parse(std::string_view text);

  // |address| is IPv4 in network byte order.
  bool Matches(uint32_t address) const;
  bool ValidForTesting() const { return valid_; }

 private:
  bool negate_ = false;
  bool valid_ = true;
  bool everyAddress_ = true;
  CIpNet net_;
};

}  // namespace ZORAD
