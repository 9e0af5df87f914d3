#include "engine/base/exception_line.h"

#include <cstdio>

#include "engine/base/log_writer.h"

namespace ZORAD {

std::string ExceptionLine(unsigned kind, unsigned place, uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "Exception: %u.%u.%x.%u", kind, place, static_cast<unsigned>(code), 1u);
  return text;
}

void LogCaughtException(unsigned kind, unsigned place, uint32_t code) {
  ErrorLogLine(ExceptionLine(kind, place, code));
}

void LogCaughtException(unsigned kind, unsigned place, uint32_t code, unsigned result) {
  ErrorLogLine(ExceptionLine(kind, place, code) + "." + std::to_string(result));
}

}  // namespace ZORAD
