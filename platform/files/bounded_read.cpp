#include "platform/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::files {

namespace {

constexpr size_t kChunk = 64 * 1024;

// What a regular file at |fd| holds past its offset, as its status says;
// false when that is unknown (no regular file, or the look failed).
bool BytesLeft(int fd, size_t& left) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  left = info.st_size > at ? static_cast<size_t>(info.st_size - at) : 0;
  return true;
}

}  // namespace

int ReadUpTo(int fd, size_t bound, std::string& text) {
  text.clear();
  size_t left = 0;
  const bool sized = BytesLeft(fd, left);
  if (sized && left > bound) return kTooLarge;
  text.reserve(sized ? left : std::min(bound, kChunk));
  char buffer[kChunk];
  // One byte past the bound is asked for, so that a file that grew is seen.
  while (text.size() <= bound) {
    const size_t want = std::min(sizeof buffer, bound + 1 - text.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      text.clear();
      return error;
    }
    if (got == 0) return 0;
    text.append(buffer, static_cast<size_t>(got));
  }
  text.clear();
  text.shrink_to_fit();
  return kTooLarge;
}

std::string TooLargeText(size_t bound) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * kKiB;
  if (bound >= kMiB && bound % kMiB == 0) return "larger than " + std::to_string(bound / kMiB) + " MiB";
  if (bound >= kKiB && bound % kKiB == 0) return "larger than " + std::to_string(bound / kKiB) + " KiB";
  return "larger than " + std::to_string(bound) + " bytes";
}

std::string BoundedFile::FailureText() const {
  if (error == kTooLarge) return TooLargeText(bound);
  if (!opened.valid()) return opened.FailureText();
  return std::strerror(error);
}

BoundedFile ReadBoundedFile(std::string_view path, size_t bound, PathWalk walk) {
  BoundedFile read;
  read.bound = bound;
  read.opened = OpenRegularFile(path, O_RDONLY, 0, walk);
  read.error = read.opened.valid() ? ReadUpTo(read.opened.file.get(), bound, read.text) : read.opened.error;
  return read;
}

}  // namespace platform::files
