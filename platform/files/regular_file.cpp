#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform::files {

Descriptor OpenRegularFile(const std::string& path, int& error) {
  error = 0;
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    error = errno;
    return file;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = errno;
    return Descriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    error = kNotRegularFile;
    return Descriptor();
  }
  return file;
}

std::string OpenFailureText(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

}  // namespace platform::files
