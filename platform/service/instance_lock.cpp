#include "platform/service/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::service {

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& path, int* error, unsigned mode) {
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && (info.st_mode & 0777 & ~mode) != 0) (void)::fchmod(fd, info.st_mode & 07777 & mode);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (error) *error = (e == EWOULDBLOCK) ? 0 : e;
    return false;
  }
  fd_ = fd;
  if (error) *error = 0;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

}  // namespace platform::service
