#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform::files {

namespace {

// Walks made again when a link is swapped in between a walk and its open.
constexpr int kMaxWalks = 8;

}  // namespace

std::string RegularFile::FailureText() const {
  if (error == kRefusedLink) return RefusedLinkReason(place.refusedLink);
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

RegularFile OpenRegularFile(std::string_view path, int flags, mode_t mode) {
  RegularFile opened;
  for (int walk = 0; walk < kMaxWalks; ++walk) {
    opened.place = ResolveGuardedPlace(path);
    if (!opened.place) {
      opened.error = opened.place.refusedLink.empty() ? opened.place.error : kRefusedLink;
      return opened;
    }
    opened.file = Descriptor(::openat(opened.place.folder.get(), opened.place.name.c_str(),
                                      flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (opened.file.valid() || errno != ELOOP) break;
  }
  struct stat info {};
  if (!opened.file.valid()) {
    opened.error = errno;
    // A FIFO without a reader, or a socket, refuses a writer this way.
    if (opened.error == ENXIO &&
        ::fstatat(opened.place.folder.get(), opened.place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(info.st_mode))
      opened.error = kNotRegularFile;
    return opened;
  }
  if (::fstat(opened.file.get(), &info) != 0) {
    opened.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    opened.error = kNotRegularFile;
  }
  if (opened.error != 0) opened.file = Descriptor();
  return opened;
}

}  // namespace platform::files
