#include "engine/config/ip_rule.h"

#include "engine/config/ip_net.h"

namespace ZORAD {
namespace {

// Bytes of the UTF-8 character that starts |text| (1 for a stray byte), so
// that a sign written as a non-ASCII character is still one character.
size_t FirstCharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  size_t length = 1;
  if (lead >= 0xC0 && lead < 0xE0) length = 2;
  if (lead >= 0xE0 && lead < 0xF0) length = 3;
  if (lead >= 0xF0 && lead < 0xF8) length = 4;
  return length <= text.size() ? length : text.size();
}

}  // namespace

bool CIpRule::Parse(std::string_view text) {
  if (text.empty()) return false;
  const size_t sign = FirstCharLength(text);
  if (text.size() <= sign) return false;  // fewer than two characters
  uint32_t net = 0;
  uint32_t mask = 0;
  if (!CIpNet::ParsePattern(text.substr(sign), net, mask)) return false;
  text_ = std::string(text);
  allow_ = text.front() == '+';
  net_ = net;
  mask_ = mask;
  return true;
}

}  // namespace ZORAD
