/*
 * Formats the caught-exception line into a stack buffer with snprintf and hands it to the error
 * log as a view, without heap allocation. 64 and 80 bytes hold the longest line of each form.
 */
#include "engine/base/exception_line.h"

#include <cstdio>

#include "engine/base/log_writer.h"

namespace ZORAD {

void LogCaughtException(unsigned kind, unsigned place, uint32_t code) noexcept {
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "Exception: %u.%u.%x.%u", kind, place, static_cast<unsigned>(code), 1u);
  ErrorLogLine(std::string_view(text, static_cast<size_t>(length)));
}

void LogCaughtException(unsigned kind, unsigned place, uint32_t code, unsigned result) noexcept {
  char text[80];
  const int length = std::snprintf(text, sizeof text, "Exception: %u.%u.%x.%u.%u", kind, place,
                                   static_cast<unsigned>(code), 1u, result);
  ErrorLogLine(std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace ZORAD
