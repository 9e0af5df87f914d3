/*
 * Converts IPv4 addresses between network-order 32-bit values and dotted text through the standard
 * inet_ntop and inet_addr calls.
 */
#include "engine/base/ipv4_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ZORAD {

std::string FormatDottedAddress(uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

uint32_t ParseDottedAddress(const std::string& text) { return inet_addr(text.c_str()); }

}  // namespace ZORAD
