/*
 * Asks statx for the birth time of an open descriptor and returns it as local calendar fields.
 */
#include "engine/log/file_birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/base/wall_clock.h"

namespace ZORAD {

std::optional<DateTime> ReadFileBirthTime(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0) return std::nullopt;
  // A successful call may still leave the birth time out of stx_mask.
  if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return LocalDateTime(static_cast<time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec));
}

}  // namespace ZORAD
