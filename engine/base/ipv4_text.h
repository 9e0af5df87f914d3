#pragma once

// Dotted-decimal texts of IPv4 addresses held as the socket layer holds them
// (32 bits in network byte order), as the documents write and read them.

#include <cstdint>
#include <string>

namespace ZORAD {

// "a.b.c.d", the bytes in memory (network) order.
std::string FormatDottedAddress(uint32_t address);

// inet_addr(3): the standard dotted conversion, shortened forms included;
// a text it cannot convert gives 255.255.255.255 (0xFFFFFFFF).
uint32_t ParseDottedAddress(const std::string& text);

}  // namespace ZORAD
