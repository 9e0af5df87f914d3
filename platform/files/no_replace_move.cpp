#include "platform/files/no_replace_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/resolved_access.h"
#include "platform/files/write_all.h"

namespace platform::files {

namespace {

MoveResult FromErrno(int error) {
  switch (error) {
    case 0:
      return MoveResult::kMoved;
    case EEXIST:
    case ENOTEMPTY:
      return MoveResult::kTargetExists;
    case EXDEV:
      return MoveResult::kOtherFileSystem;
    default:
      return MoveResult::kFailed;
  }
}

// What a test runs before the fallback links (UseLinkFallbackForTesting);
// set and cleared by the test while no rename runs.
std::function<void()> g_beforeLink;

// For file systems without RENAME_NOREPLACE.
int LinkThenUnlink(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (g_beforeLink) g_beforeLink();
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(toDir, to.c_str(), 0);
    return error;
  }
  return 0;
}

// Copies are made in chunks of this size, so that a stop is seen soon.
constexpr size_t kCopyChunk = size_t{64} << 20;

bool CopyWithReadWrite(int in, int out, const std::function<bool()>& stopped) {
  std::vector<char> buffer(1 << 20);
  for (size_t sinceAsked = 0;; sinceAsked += buffer.size()) {
    if (sinceAsked >= kCopyChunk) {
      if (stopped && stopped()) return false;
      sinceAsked = 0;
    }
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
  }
}

// copy_file_range where the kernel can do it between these two files,
// else plain reads and writes.
bool CopyBytes(int in, int out, const std::function<bool()>& stopped) {
  for (;;) {
    if (stopped && stopped()) return false;
    ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return CopyWithReadWrite(in, out, stopped);
    }
    return false;
  }
}

bool CopyInto(int in, const struct stat& source, int out, const std::function<bool()>& stopped) {
  if (!CopyBytes(in, out, stopped)) return false;
  if (::fchmod(out, source.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) return false;
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out, times) != 0) return false;
  return ::fsync(out) == 0;
}

}  // namespace

int RenameAtWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (!g_beforeLink) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL also stands for moving a directory into itself; link refuses
    // directories, so that still fails.
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  return LinkThenUnlink(fromDir, from, toDir, to);
}

MoveResult RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const ResolvedEntry source = OpenEntry(from);
  if (source.error != 0) return FromErrno(source.error);
  const ResolvedEntry target = OpenEntry(to);
  if (target.error != 0) return FromErrno(target.error);
  return FromErrno(RenameAtWithoutReplacing(source.folder.get(), source.name, target.folder.get(), target.name));
}

MoveResult MoveFileByCopy(const std::string& from, const std::string& to, const std::function<bool()>& stopped) {
  int error = 0;
  Descriptor in = OpenResolved(from, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, error);
  if (!in.valid()) return MoveResult::kFailed;
  struct stat source;
  if (::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode)) return MoveResult::kFailed;
  // Reads of a regular file never wait; blocking mode keeps the loop simple.
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  Descriptor out = OpenResolved(to, O_WRONLY | O_CREAT | O_EXCL, 0600, error);
  if (!out.valid()) return error == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
  const bool copied = CopyInto(in.get(), source, out.get(), stopped);
  if (!out.Close() || !copied || UnlinkResolved(from) != 0) {
    UnlinkResolved(to);
    return MoveResult::kFailed;
  }
  return MoveResult::kMoved;
}

void UseLinkFallbackForTesting(std::function<void()> beforeLink) { g_beforeLink = std::move(beforeLink); }

}  // namespace platform::files
