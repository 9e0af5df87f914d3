#pragma once

// IPv4 texts of the engine's documents, read one way by both programs: the
// engine reads its address lists with ParseIpv4Pattern, and the
// administration program checks a typed rule with the same reading before
// it saves it, so that a rule the engine would drop or read otherwise is
// refused with a word instead of saved.
//
// Addresses are held as a socket address holds them: 32 bits in network
// byte order.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::text {

// An address pattern: the one syntax of the <ipaccess> rules, the <logip>
// rules of the log filters and the <ignoreout_ip> pattern of passive mode
// (each after its sign, where it has one). An address part, optionally
// followed by "/" and a prefix length.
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
// An address matches when (address AND mask) == net. False, with |net| and
// |mask| untouched, when the pattern is invalid.
bool ParseIpv4Pattern(std::string_view pattern, uint32_t& net, uint32_t& mask);

// True when ParseIpv4Pattern takes |pattern| just as it is written, nothing
// skipped, cut or read otherwise: one to four parts, each "*" or one to three
// digits of at most 255, joined by single dots (one dot may stand before
// the first part, which then means the last positions, and one after the
// last), then optionally "/" and one or two digits of at most 32.
bool IsExactIpv4Pattern(std::string_view pattern);

// "a.b.c.d": four decimal numbers from 0 to 255 without leading zeros, the
// one form that every reader of addresses (inet_addr as the engine reads a
// listening address, the patterns above) takes alike. 255.255.255.255 is
// refused: inet_addr gives it as its failure. nullopt for anything else.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

}  // namespace platform::text
