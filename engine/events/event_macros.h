#pragma once

// The macros of event actions: "$(NAME)" placeholders in the parameters of
// an event's command line, replaced when the event happens.
//
// Expansion is one left-to-right pass over each parameter: every "$(NAME)"
// whose NAME is in the table (exactly, letter case counts) is replaced by
// its value; anything else, unknown macros included, stays as written. A
// value is copied as it is and never scanned again, so a file named
// "$(FILENEW)" or a user called "$(IP)" reaches the program unchanged.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ZORAD {

struct EventMacro {
  std::string_view name;   // without "$(" and ")", e.g. "USER"
  std::string_view value;
};

// |text| with the macros of |macros| replaced in one pass.
std::string ExpandEventMacros(std::string_view text, std::span<const EventMacro> macros);

// An IPv4 address held in network byte order as dotted text ("10.0.0.1").
std::string DottedAddress(uint32_t networkOrder);

}  // namespace ZORAD
