/*
 * Builds the text of a .trashinfo record: PercentEncodePath escapes every byte outside a small
 * kept set, LocalDateTime writes the deletion time in local time, and TrashInfoText joins both
 * under the "[Trash Info]" header.
 */
#include "platform/files/trash_info.h"

#include <cstdio>

namespace platform::files {

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

std::string LocalDateTime(std::time_t when) {
  struct tm local;
  // When the time cannot be converted, the record still gets a well-formed fixed date, so the
  // DeletionDate line keeps its shape.
  if (!::localtime_r(&when, &local)) return "1970-01-01T00:00:00";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char raw : path) {
    // Unsigned, so that a byte above 0x7F splits into two nibbles: 0xC3 gives kHex[0xC] and
    // kHex[3], that is "%C3".
    unsigned char c = static_cast<unsigned char>(raw);
    if (KeptAsIs(c)) {
      out += raw;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string TrashInfoText(std::string_view recordedPath, std::time_t deletedAt) {
  return "[Trash Info]\nPath=" + PercentEncodePath(recordedPath) + "\nDeletionDate=" + LocalDateTime(deletedAt) +
         "\n";
}

}  // namespace platform::files
