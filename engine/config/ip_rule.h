#pragma once

// CIpRule: one allow or deny rule over client IPv4 addresses, as the
// <ipaccess> lists and the <logip> lists of the log filters hold them: a
// sign character followed by an address pattern (ip_net.h). "+" allows (or,
// in a log filter, logs); any other first character denies.
//
// The text is kept exactly as read so that saving writes back what the
// administrator wrote ("+10" stays "+10"). A plain value without a lock.

#include <cstdint>
#include <string>
#include <string_view>

namespace ZORAD {

class CIpRule {
 public:
  CIpRule() = default;

  // Fills the rule from |text|; false (rule unchanged) when the text is
  // shorter than two characters or its pattern is invalid.
  bool Parse(std::string_view text);

  // |address| in network byte order.
  bool Matches(uint32_t address) const { return (address & mask_) == net_; }

  bool IsAllow() const { return allow_; }
  const std::string& GetText() const { return text_; }
  uint32_t GetNetForTesting() const { return net_; }
  uint32_t GetMaskForTesting() const { return mask_; }

  bool operator==(const CIpRule&) const = default;

 private:
  std::string text_;
  bool allow_ = false;
  uint32_t net_ = 0;
  uint32_t mask_ = 0;
};

}  // namespace ZORAD
