/*
 * Expands "$(NAME)" placeholders in one left-to-right pass against a caller's table, and formats
 * IPv4 addresses for the IP macro. Table entries are string_views, so the strings they point to
 * must outlive the call.
 */
#include "engine/events/event_macros.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ZORAD {
namespace {

constexpr std::string_view kOpen = "$(";

// A linear search where the first entry with the name wins, so a duplicate name later in the table
// is never used.
const EventMacro* FindMacro(std::string_view name, std::span<const EventMacro> macros) {
  for (const EventMacro& macro : macros)
    if (macro.name == name) return &macro;
  return nullptr;
}

}  // namespace

std::string ExpandEventMacros(std::string_view text, std::span<const EventMacro> macros) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(kOpen, at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(')', open + kOpen.size());
    // A "$(" with no ")" after it ends expansion; the rest of the text, from |at| on, is copied
    // unchanged.
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const EventMacro* macro = FindMacro(text.substr(open + kOpen.size(), close - open - kOpen.size()), macros);
    if (macro != nullptr) {
      out.append(macro->value);
      // Resuming after ")" means the inserted value is never scanned again.
      at = close + 1;
    } else {
      // Not a macro of ours: keep "$(" and look for one right after it, as
      // in "$($(USER))".
      out.append(kOpen);
      at = open + kOpen.size();
    }
  }
  out.append(text.substr(at));
  return out;
}

// The buffer is zeroed, so if inet_ntop fails the result is an empty string.
std::string DottedAddress(uint32_t networkOrder) {
  in_addr address{};
  address.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace ZORAD
