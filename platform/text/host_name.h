#pragma once

// The address announced in passive replies (<out_ip> of <passivemode>) as
// both programs read it: the administration program refuses, with a word,
// what the engine could never announce, and the engine says in ftpd.log why
// it announces its local address instead of what it was given.

#include <string_view>

namespace platform::text {

// A host name as the resolver takes one (RFC 1123): labels of ASCII
// letters, digits and hyphens, 1 to 63 characters each, neither beginning
// nor ending with a hyphen, joined by single dots (one dot may end the
// name), at most 253 characters without that dot. The last label is not
// all digits: "127" or "10.0.0.300" would be read as an address (or as
// none), never looked up as a name.
bool IsHostName(std::string_view text);

}  // namespace platform::text
