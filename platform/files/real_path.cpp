#include "platform/files/real_path.h"

#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/files/letter_case.h"
#include "platform/files/path_components.h"
#include "platform/files/resolved_access.h"

namespace platform::files {

namespace {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string Join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

// |path| (absolute, without empty components) with "." dropped and ".."
// taking away the component before it, as the kernel walks a path that
// holds no symbolic link.
std::string WithoutDots(std::string_view path) {
  std::string lexical;
  for (const std::string_view component : PathComponents(path)) {
    if (component == ".") continue;
    if (component == "..") {
      lexical.resize(lexical.empty() ? 0 : lexical.rfind('/'));
      continue;
    }
    lexical += '/';
    lexical += component;
  }
  return lexical.empty() ? "/" : lexical;
}

// An O_PATH descriptor of the entry |path| names when it exists, spelled
// as on disk, and is reached through no symbolic link (Linux 5.6 and
// later; -1 where the kernel cannot tell).
Descriptor OpenWithoutLinks(const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return Descriptor(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
}

// The resolution of a path that is not its own: letter case first, then
// its links.
std::optional<std::string> ResolveSlowly(std::string_view path) {
  std::optional<std::string> spelled = ResolveLetterCase(path);
  if (!spelled) return std::nullopt;
  if (OpenWithoutLinks(*spelled).valid()) return WithoutDots(*spelled);
  std::unique_ptr<char, decltype(&::free)> real(::realpath(spelled->c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

// Mostly a path names an entry as spelled on disk, through no link: it is
// then its own resolution once its dots are walked, proven by the kernel's
// walk in two system calls, before any look at letter case.
std::optional<std::string> ResolveRealPath(std::string_view path) {
  if (!IsAbsolute(path)) return std::nullopt;
  const std::string given(path);
  if (OpenWithoutLinks(given).valid()) return WithoutDots(given);
  return ResolveSlowly(path);
}

bool HoldsNoLink(std::string_view path) { return IsAbsolute(path) && OpenWithoutLinks(std::string(path)).valid(); }

std::optional<RealEntry> ResolveRealEntry(std::string_view path) {
  if (!IsAbsolute(path)) return std::nullopt;
  const std::string given(path);
  RealEntry entry;
  if (const Descriptor proven = OpenWithoutLinks(given); proven.valid()) {
    if (::fstat(proven.get(), &entry.status) != 0) return std::nullopt;
    entry.path = WithoutDots(given);
    return entry;
  }
  std::optional<std::string> real = ResolveSlowly(path);
  if (!real || StatResolved(*real, entry.status) != 0) return std::nullopt;
  entry.path = std::move(*real);
  return entry;
}

bool IsExistingDirectory(std::string_view path) {
  std::optional<std::string> real = ResolveRealPath(path);
  struct stat st;
  return real && ::stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ParentOfRealPath(std::string_view path) {
  if (!IsAbsolute(path) || path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::optional<std::string> ResolveParentDirectory(std::string_view path) {
  if (!IsAbsolute(path)) return std::nullopt;
  if (std::optional<std::string> real = ResolveRealPath(path)) return ParentOfRealPath(*real);

  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::optional<std::string> parent = ResolveRealPath(slash == 0 ? "/" : path.substr(0, slash));
  if (!parent) return std::nullopt;
  // The last entry must be truly absent: one that exists (in any letter
  // case) but did not resolve is a link that leads nowhere or a place that
  // cannot be examined, and creating through it would land elsewhere.
  const std::string entry = Join(*parent, name);
  struct stat st;
  if (::lstat(entry.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  if (ResolveLetterCase(entry)) return std::nullopt;
  return parent;
}

std::optional<std::string> ResolveExistingOrNew(std::string_view path) {
  if (std::optional<std::string> real = ResolveRealPath(path)) return real;
  std::optional<std::string> parent = ResolveParentDirectory(path);
  if (!parent) return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return Join(*parent, path.substr(path.rfind('/') + 1));
}

std::string LexicalPathForm(std::string_view path) {
  if (!IsAbsolute(path)) return {};
  std::string lexical;
  for (const std::string_view component : PathComponents(path)) {
    if (component == ".") continue;
    lexical += '/';
    lexical += component;
  }
  return lexical.empty() ? "/" : lexical;
}

std::string ResolveConfiguredPath(std::string_view path) {
  if (!IsAbsolute(path)) return {};
  if (std::optional<std::string> real = ResolveRealPath(path)) return *real;
  return LexicalPathForm(path);
}

}  // namespace platform::files
