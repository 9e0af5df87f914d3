#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::files {

namespace {

// Walks made again when a link is swapped in between a walk and its open.
constexpr int kMaxWalks = 8;

constexpr int kAddedFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A FIFO without a reader, or a socket, refuses a writer with ENXIO: told
// as what it is, from |statResult| and the status of the entry at the name.
void TellNoRegularFile(int statResult, RegularFile& opened) {
  if (statResult == 0 && !S_ISREG(opened.info.st_mode)) opened.error = kNotRegularFile;
}

// Opens |path| under the trust rule into |opened|: false, with its error,
// when nothing was opened.
bool OpenUnderTrustRule(std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  for (int walk = 0; walk < kMaxWalks; ++walk) {
    opened.place = ResolveGuardedPlace(path);
    if (!opened.place) {
      opened.error = opened.place.refusedLink.empty() ? opened.place.error : kRefusedLink;
      return false;
    }
    opened.file = Descriptor(::openat(opened.place.folder.get(), opened.place.name.c_str(), flags | kAddedFlags, mode));
    if (opened.file.valid() || errno != ELOOP) break;
  }
  if (opened.file.valid()) return true;
  opened.error = errno;
  if (opened.error == ENXIO) {
    TellNoRegularFile(
        ::fstatat(opened.place.folder.get(), opened.place.name.c_str(), &opened.info, AT_SYMLINK_NOFOLLOW), opened);
  }
  return false;
}

// Opens the resolved |path| into |opened|, following no link.
bool OpenWithoutLinks(std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  opened.file = OpenResolved(path, flags | kAddedFlags, mode, opened.error);
  if (opened.file.valid()) return true;
  if (opened.error == ENXIO) TellNoRegularFile(StatResolved(path, opened.info), opened);
  return false;
}

// Opens |path| as it stands into |opened|, links and all.
bool OpenAsItStands(std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  const std::string name(path);
  opened.file = Descriptor(::open(name.c_str(), flags | (kAddedFlags & ~O_NOFOLLOW), mode));
  if (opened.file.valid()) return true;
  opened.error = errno;
  if (opened.error == ENXIO) TellNoRegularFile(::stat(name.c_str(), &opened.info), opened);
  return false;
}

bool OpenBy(PathWalk walk, std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  switch (walk) {
    case PathWalk::kTrustRule: return OpenUnderTrustRule(path, flags, mode, opened);
    case PathWalk::kNoLinks: return OpenWithoutLinks(path, flags, mode, opened);
    case PathWalk::kOwnFile: return OpenAsItStands(path, flags, mode, opened);
  }
  return false;
}

}  // namespace

std::string RegularFile::FailureText() const {
  if (error == kRefusedLink) return RefusedLinkReason(place.refusedLink);
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

RegularFile OpenRegularFile(std::string_view path, int flags, mode_t mode, PathWalk walk) {
  RegularFile opened;
  if (!OpenBy(walk, path, flags, mode, opened)) return opened;
  if (::fstat(opened.file.get(), &opened.info) != 0) {
    opened.error = errno;
  } else if (!S_ISREG(opened.info.st_mode)) {
    opened.error = kNotRegularFile;
  }
  if (opened.error != 0) opened.file = Descriptor();
  return opened;
}

}  // namespace platform::files
