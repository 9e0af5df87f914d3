/*
 * Opens and acts on entries named by a fully resolved absolute path without following any symbolic
 * link on the way. OpenResolved checks the path's form with SplitResolved, then asks openat2 for a
 * walk that refuses links. When the kernel answers ENOSYS, it sets the process-wide g_walk switch,
 * and from then on OpenByWalk opens one component at a time from "/". OpenEntry opens only the
 * folder holding the last component, so the stat, unlink, rmdir and mkdir wrappers act through *at
 * calls on a name inside that folder.
 */
#include "platform/files/resolved_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/files/path_components.h"

namespace platform::files {

namespace {

// Set once the kernel has answered ENOSYS (or a test asks for the walk).
std::atomic<bool> g_walk{false};

// The components of a resolved path; false when it is not one.
bool SplitResolved(std::string_view path, std::vector<std::string_view>& components) {
  if (path.empty() || path.front() != '/') return false;
  // "/" yields no components, which OpenByWalk turns into opening "." in the root itself.
  if (path == "/") return true;
  // No empty component: no doubled or trailing '/'.
  if (path.back() == '/' || path.find("//") != std::string_view::npos) return false;
  for (const std::string_view component : PathComponents(path)) {
    // A "." or ".." component means the path was never resolved: "/a/../b" is refused here rather
    // than walked upward.
    if (component == "." || component == "..") return false;
    components.push_back(component);
  }
  return true;
}

int WithErrno(int fd, int& error) {
  // errno is read straight after the failed call, before anything else can overwrite it; success
  // stores 0.
  error = fd < 0 ? errno : 0;
  return fd;
}

// The kernel's own walk; -1 with errno ENOSYS where there is none.
int OpenByKernel(const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 rejects a non-zero mode unless O_CREAT or O_TMPFILE is set, so mode is only filled in
  // for creation.
  if ((flags & O_CREAT) != 0) how.mode = mode;
  // RESOLVE_NO_SYMLINKS refuses a link at any component, the last one included, with ELOOP.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// A symbolic link met where a folder was expected reads ENOTDIR under
// O_DIRECTORY; it is reported as the link it is.
int LinkOrNotDirectory(int folder, const std::string& name) {
  struct stat st;
  // fstatat without following tells whether the name is itself a link.
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
}

// The walk for kernels without openat2: one component at a time from "/",
// none of them followed.
int OpenByWalk(const std::vector<std::string_view>& components, int flags, mode_t mode) {
  // An O_PATH descriptor is enough here, since folders on the way are only used as bases for
  // openat.
  Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return -1;
  if (components.empty()) return ::openat(folder.get(), ".", flags | O_CLOEXEC, mode);
  // Every component but the last must be a folder; for "/a/b/c" this opens a and then b, leaving c
  // for the final openat.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string name(components[i]);
    Descriptor next(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (errno == ENOTDIR) errno = LinkOrNotDirectory(folder.get(), name);
      return -1;
    }
    // The move closes the previous folder, so at most two descriptors are open at once.
    folder = std::move(next);
  }
  const std::string last(components.back());
  const int fd = ::openat(folder.get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    // ENOTDIR is remapped only under O_DIRECTORY, because only then could it mean a link where a
    // folder was asked for.
    if (errno == ENOTDIR && (flags & O_DIRECTORY) != 0) errno = LinkOrNotDirectory(folder.get(), last);
    return -1;
  }
  // O_PATH with O_NOFOLLOW opens a link itself; the kernel's walk refuses it.
  struct stat st;
  if ((flags & O_PATH) != 0 && (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

// The folder part of a resolved path and its last component.
bool SplitEntry(std::string_view path, std::string_view& folder, std::string_view& name) {
  // A size under 2 rules out "" and "/"; "/a/b" gives folder "/a" and name "b", and "/a" gives
  // folder "/".
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  const size_t slash = path.rfind('/');
  folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before taking the other's, and the self check keeps a
    // self-move from closing it.
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool Descriptor::Close() {
  // fd_ is reset even when close fails, so neither a later Close nor the destructor closes a
  // number the kernel may have handed out again.
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

Descriptor OpenResolved(std::string_view path, int flags, mode_t mode, int& error) {
  std::vector<std::string_view> components;
  if (!SplitResolved(path, components)) {
    error = EINVAL;
    return Descriptor();
  }
  // Relaxed order is enough because the flag guards no other data; threads racing on ENOSYS all
  // just store true.
  if (!g_walk.load(std::memory_order_relaxed)) {
    const int fd = OpenByKernel(std::string(path), flags, mode);
    // Any answer but ENOSYS, success or failure, is final. Only ENOSYS switches this call and all
    // later ones to the walk.
    if (fd >= 0 || errno != ENOSYS) return Descriptor(WithErrno(fd, error));
    g_walk.store(true, std::memory_order_relaxed);
  }
  return Descriptor(WithErrno(OpenByWalk(components, flags, mode), error));
}

ResolvedEntry OpenEntry(std::string_view path) {
  ResolvedEntry entry;
  std::string_view folder;
  std::string_view name;
  if (!SplitEntry(path, folder, name) || name == "." || name == "..") {
    entry.error = EINVAL;
    return entry;
  }
  // Only the folder is opened; the caller's *at call decides how the last component is treated.
  entry.folder = OpenResolved(folder, O_PATH | O_DIRECTORY, 0, entry.error);
  entry.name = std::string(name);
  return entry;
}

int StatResolved(std::string_view path, struct stat& st) {
  // "/" has no holding folder, and OpenEntry would give EINVAL, so the root is stated directly.
  if (path == "/") return ::lstat("/", &st) == 0 ? 0 : errno;
  const ResolvedEntry entry = OpenEntry(path);
  if (entry.error != 0) return entry.error;
  return ::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int UnlinkResolved(std::string_view path) {
  const ResolvedEntry entry = OpenEntry(path);
  if (entry.error != 0) return entry.error;
  return ::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 ? 0 : errno;
}

int RemoveDirectoryResolved(std::string_view path) {
  const ResolvedEntry entry = OpenEntry(path);
  if (entry.error != 0) return entry.error;
  return ::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int MakeDirectoryResolved(std::string_view path, mode_t mode) {
  const ResolvedEntry entry = OpenEntry(path);
  if (entry.error != 0) return entry.error;
  return ::mkdirat(entry.folder.get(), entry.name.c_str(), mode) == 0 ? 0 : errno;
}

DirStream OpenDirectoryResolved(std::string_view path, int& error) {
  // O_RDONLY rather than O_PATH, since fdopendir needs a descriptor it can read entries from.
  Descriptor folder = OpenResolved(path, O_RDONLY | O_DIRECTORY, 0, error);
  if (!folder.valid()) return nullptr;
  DIR* stream = ::fdopendir(folder.get());
  if (stream == nullptr) {
    error = errno;
    return nullptr;
  }
  // Once fdopendir succeeds, the stream owns the number, and Release stops the Descriptor from
  // closing it a second time. On failure the destructor closes it.
  folder.Release();
  return DirStream(stream);
}

void UseComponentWalkForTesting(bool walk) { g_walk.store(walk, std::memory_order_relaxed); }

}  // namespace platform::files
