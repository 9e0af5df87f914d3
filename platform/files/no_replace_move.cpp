#include "platform/files/no_replace_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::files {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // False when close reports a failure (a lost write, for instance).
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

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
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return MoveResult::kFailed;
  if (S_ISDIR(st.st_mode)) return MoveResult::kFailed;
  if (::link(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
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
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveResult::kMoved;
  if (errno == EINVAL || errno == ENOSYS) {
    // EINVAL also stands for moving a directory into itself; link refuses
    // directories, so that case still fails.
    return LinkThenUnlink(from, to);
  }
  return FromErrno(errno);
}

MoveResult MoveFileByCopy(const std::string& from, const std::string& to) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.valid()) return MoveResult::kFailed;
  struct stat source;
  if (::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode)) return MoveResult::kFailed;
  // Reads of a regular file never wait; blocking mode keeps the loop simple.
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return errno == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
  const bool copied = CopyInto(in.get(), source, out.get());
  if (!out.Close() || !copied || ::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return MoveResult::kFailed;
  }
  return MoveResult::kMoved;
}

}  // namespace platform::files
