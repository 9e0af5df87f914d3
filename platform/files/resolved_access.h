#pragma once

// Acting on exactly the entry whose resolved real path was judged.
//
// Rights are judged on a fully resolved real path (real_path.h): absolute,
// without ".", ".." or any symbolic link. Between that judgement and the
// operation, whoever can write in one of the path's folders may swap a
// folder for a symbolic link (or rename it away); a call that took the path
// by name would then follow the link and act somewhere else. Every call
// here reaches the entry without following anything: openat2(2) with
// RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, or, where the kernel has no
// openat2, a walk from "/" that opens one component at a time with
// O_NOFOLLOW. Acting on an entry goes through a descriptor of the folder
// holding it (unlinkat, mkdirat, renameat2, fstatat without following).
//
// So a path that no longer leads where it led when it was resolved is
// refused: a symbolic link anywhere on it gives ELOOP, a folder renamed away
// ENOENT, a file where a folder was ENOTDIR. A path that is not in resolved
// form (relative, with an empty, "." or ".." component) gives EINVAL. The
// last component is never followed either: a symbolic link there is acted
// on as itself where the call names the entry (stat, unlink, rename) and
// refused (ELOOP) where it opens what lies behind it.
//
// Errors are errno values (0 for success). Thread safe: no state but the
// switch to the walk, set once for the process when the kernel first
// answers that it has no openat2 (ENOSYS), or by a test.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::files {

// An owned file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  // False when close reports a failure (a lost write, for instance).
  bool Close();

 private:
  int fd_ = -1;
};

// Opens the resolved |path| with open(2) |flags| (O_NOFOLLOW and
// O_CLOEXEC are added) and |mode| for a file it creates. |error| tells why
// nothing was opened.
Descriptor OpenResolved(std::string_view path, int flags, mode_t mode, int& error);

// The folder holding an entry, opened without following, and the entry's
// name in it: what the *at calls act on.
struct ResolvedEntry {
  Descriptor folder;  // O_PATH descriptor of the holding folder
  std::string name;   // one component, never "." or ".."
  int error = 0;      // why |folder| is not open
};
// For "/" (no folder holds it) the error is EINVAL.
ResolvedEntry OpenEntry(std::string_view path);

// lstat(2) of the resolved |path| ("/" included).
int StatResolved(std::string_view path, struct stat& st);
int UnlinkResolved(std::string_view path);
int RemoveDirectoryResolved(std::string_view path);
int MakeDirectoryResolved(std::string_view path, mode_t mode);

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;
// The resolved directory |path| opened for reading its entries.
DirStream OpenDirectoryResolved(std::string_view path, int& error);

// Tests only: true makes every call take the walk that stands in for
// openat2, as on kernels without it.
void UseComponentWalkForTesting(bool walk);

}  // namespace platform::files
