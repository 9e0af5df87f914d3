/*
 * Reads the creation time of an open file descriptor with statx on the descriptor itself (empty
 * path with AT_EMPTY_PATH) and breaks it into local calendar fields; no value when statx fails,
 * the file system reports no birth time, or the local conversion fails.
 */
#include "engine/server/file_birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace ZORAD {

std::optional<DateTime> ReadFileBirthTime(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0) return std::nullopt;
  if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  const time_t seconds = static_cast<time_t>(info.stx_btime.tv_sec);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  DateTime when;
  when.year = static_cast<uint16_t>(local.tm_year + 1900);
  when.month = static_cast<uint16_t>(local.tm_mon + 1);
  when.day = static_cast<uint16_t>(local.tm_mday);
  when.hour = static_cast<uint16_t>(local.tm_hour);
  when.minute = static_cast<uint16_t>(local.tm_min);
  when.second = static_cast<uint16_t>(local.tm_sec);
  when.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  // Nanoseconds to whole milliseconds, truncated: 999999999 becomes 999.
  when.milliseconds = static_cast<uint16_t>(info.stx_btime.tv_nsec / 1000000);
  return when;
}

}  // namespace ZORAD
