#include "platform/files/no_replace_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/resolved_access.h"

namespace platform::files {

namespace {

MoveResult FromErrno(int error) {
  switch (error) {
    case EEXIST:
    case ENOTEMPTY:
      return MoveResult::kTargetExists;
    case EXDEV:
      return MoveResult::kOtherFileSystem;
    default:
      return MoveResult::kFailed;
  }
}

// For file systems without RENAME_NOREPLACE.
MoveResult LinkThenUnlink(const std::string& from, const std::string& to) {
  const ResolvedEntry source = OpenEntry(from);
  const ResolvedEntry target = OpenEntry(to);
  if (source.error != 0 || target.error != 0) return MoveResult::kFailed;
  struct stat st;
  if (::fstatat(source.folder.get(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return MoveResult::kFailed;
  if (S_ISDIR(st.st_mode)) return MoveResult::kFailed;
  if (::linkat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str(), 0) != 0) {
    return FromErrno(errno);
  }
  if (::unlinkat(source.folder.get(), source.name.c_str(), 0) != 0) {
    ::unlinkat(target.folder.get(), target.name.c_str(), 0);
    return MoveResult::kFailed;
  }
  return MoveResult::kMoved;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool CopyWithReadWrite(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

// copy_file_range where the kernel can do it between these two files,
// else plain reads and writes.
bool CopyBytes(int in, int out) {
  for (;;) {
    ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return CopyWithReadWrite(in, out);
    }
    return false;
  }
}

bool CopyInto(int in, const struct stat& source, int out) {
  if (!CopyBytes(in, out)) return false;
  if (::fchmod(out, source.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) return false;
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out, times) != 0) return false;
  return ::fsync(out) == 0;
}

}  // namespace

MoveResult RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const int error = RenameResolved(from, to, RENAME_NOREPLACE);
  if (error == 0) return MoveResult::kMoved;
  if (error == EINVAL || error == ENOSYS) {
    // EINVAL also stands for moving a directory into itself, or for a path
    // that is not resolved; link refuses directories, and the layer such
    // paths, so those cases still fail.
    return LinkThenUnlink(from, to);
  }
  return FromErrno(error);
}

MoveResult MoveFileByCopy(const std::string& from, const std::string& to) {
  int error = 0;
  Descriptor in = OpenResolved(from, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, error);
  if (!in.valid()) return MoveResult::kFailed;
  struct stat source;
  if (::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode)) return MoveResult::kFailed;
  // Reads of a regular file never wait; blocking mode keeps the loop simple.
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  Descriptor out = OpenResolved(to, O_WRONLY | O_CREAT | O_EXCL, 0600, error);
  if (!out.valid()) return error == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
  const bool copied = CopyInto(in.get(), source, out.get());
  if (!out.Close() || !copied || UnlinkResolved(from) != 0) {
    UnlinkResolved(to);
    return MoveResult::kFailed;
  }
  return MoveResult::kMoved;
}

}  // namespace platform::files
