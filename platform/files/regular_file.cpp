#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/trust_rule.h"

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

// Opens |path| into |opened| without following a link at its name (the
// folders on its way are the operator's choice).
bool OpenAtItsName(std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  const std::string name(path);
  opened.file = Descriptor(::open(name.c_str(), flags | kAddedFlags, mode));
  if (opened.file.valid()) return true;
  opened.error = errno;
  if (opened.error == ELOOP || opened.error == ENXIO) {
    const int looked = ::lstat(name.c_str(), &opened.info);
    if (looked == 0 && S_ISLNK(opened.info.st_mode)) {
      opened.error = kLinkAtName;
    } else {
      TellNoRegularFile(looked, opened);
    }
  }
  return false;
}

// The folder that holds the name |path|.
std::string FolderOfName(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// Whether nobody but root or this process's user can change what the
// folder holding |path| holds (trust_rule.h).
bool HeldByTrustedFolder(std::string_view path) {
  struct stat folder {};
  return ::stat(FolderOfName(path).c_str(), &folder) == 0 && IsTrustedFolder(folder);
}

bool OpenBy(PathWalk walk, std::string_view path, int flags, mode_t mode, RegularFile& opened) {
  switch (walk) {
    case PathWalk::kTrustRule:
    case PathWalk::kLinkedHomeFile: return OpenUnderTrustRule(path, flags, mode, opened);
    case PathWalk::kNoLinks: return OpenWithoutLinks(path, flags, mode, opened);
    case PathWalk::kOwnFile: return OpenAsItStands(path, flags, mode, opened);
    case PathWalk::kHomeFile: return OpenAtItsName(path, flags, mode, opened);
  }
  return false;
}

// Whether the opened file must be the engine's own, by |walk|.
bool MustBeOwnFile(PathWalk walk, std::string_view path) {
  if (walk == PathWalk::kHomeFile) return true;
  return walk == PathWalk::kLinkedHomeFile && !HeldByTrustedFolder(path);
}

}  // namespace

std::string RegularFile::FailureText() const {
  if (error == kRefusedLink) return RefusedLinkReason(place.refusedLink);
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kLinkAtName) return "a symbolic link, which is not followed here";
  if (error == kUntrustedFile) return UntrustedFileReason(info);
  return std::strerror(error);
}

RegularFile OpenRegularFile(std::string_view path, int flags, mode_t mode, PathWalk walk) {
  RegularFile opened;
  if (!OpenBy(walk, path, flags & ~O_TRUNC, mode, opened)) return opened;
  if (::fstat(opened.file.get(), &opened.info) != 0) {
    opened.error = errno;
  } else if (!S_ISREG(opened.info.st_mode)) {
    opened.error = kNotRegularFile;
  } else if (MustBeOwnFile(walk, path) && !UntrustedFileReason(opened.info).empty()) {
    opened.error = kUntrustedFile;
  } else if ((flags & O_TRUNC) != 0 && ::ftruncate(opened.file.get(), 0) != 0) {
    opened.error = errno;
  }
  if (opened.error != 0) opened.file = Descriptor();
  return opened;
}

}  // namespace platform::files
