/*
 * Takes group and other access away from the program's files, reading the mode with fstat and
 * setting it with fchmod on a descriptor.
 */
#include "admin/base/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZORASRV {

int OpenOwnFileForAppend(const char* path) noexcept {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnFileMode);
  if (fd >= 0) NarrowToOwnMode(fd);
  return fd;
}

void NarrowToOwnMode(int fd) noexcept {
  struct stat info;
  if (::fstat(fd, &info) != 0 || (info.st_mode & 077) == 0) return;
  (void)::fchmod(fd, info.st_mode & 07700);
}

void NarrowToOwnMode(const char* path) noexcept {
  // O_NOFOLLOW makes the open fail on a symbolic link; O_NONBLOCK keeps a FIFO from blocking the
  // open.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  NarrowToOwnMode(fd);
  ::close(fd);
}

}  // namespace ZORASRV
