#include "platform/service/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

bool InstanceLock::RecordOwnProcess() {
  if (fd_ < 0) return false;
  const std::string text = std::to_string(::getpid()) + "\n";
  return ::ftruncate(fd_, 0) == 0 &&
         ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<pid_t> InstanceLock::Holder(const std::string& path, int* error) {
  if (error) *error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (error && errno != ENOENT) *error = errno;
    return std::nullopt;
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::close(fd);  // nobody holds it
    return std::nullopt;
  }
  const int e = errno;
  char text[24] = {};
  const ssize_t n = e == EWOULDBLOCK ? ::pread(fd, text, sizeof text - 1, 0) : -1;
  ::close(fd);
  if (e != EWOULDBLOCK) {
    if (error) *error = e;
    return std::nullopt;
  }
  pid_t pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i) pid = pid * 10 + (text[i] - '0');
  return pid;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

}  // namespace platform::service
