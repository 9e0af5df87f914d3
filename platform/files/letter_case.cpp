#include "platform/files/letter_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/name_pattern.h"
#include "platform/files/path_components.h"

namespace platform::files {

namespace {

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir == "/") return "/" + std::string(name);
  return dir + "/" + std::string(name);
}

// 0 when an entry exists at |path| (a link counts as itself), else errno.
int EntryError(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

// The one entry of |dir| equal to |name| without regard to case; nullopt
// when there is none or more than one, or the directory cannot be read.
std::optional<std::string> FindCaselessMatch(const std::string& dir, std::string_view name) {
  const int folder = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::nullopt;
  std::optional<std::string> match = FindCaselessEntry(folder, name);
  ::close(folder);
  return match;
}

// |path| without empty components (and so without a trailing '/'), the
// form a resolution that finds every component as given answers.
std::string WithoutEmptyComponents(std::string_view path) {
  std::string joined = path.front() == '/' ? "/" : "";
  for (std::string_view component : PathComponents(path)) joined = Join(joined, component);
  return joined;
}

}  // namespace

std::optional<std::string> FindCaselessEntry(int folder, std::string_view name) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* stream = ::fdopendir(listed);
  if (!stream) {
    ::close(listed);
    return std::nullopt;
  }
  const std::u32string wanted = FoldedCodePoints(name);
  std::optional<std::string> match;
  bool ambiguous = false;
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (FoldedCodePoints(entry->d_name) != wanted) continue;
    if (match) {
      ambiguous = true;
      break;
    }
    match = entry->d_name;
  }
  ::closedir(stream);
  if (ambiguous) return std::nullopt;
  return match;
}

std::unordered_map<std::u32string, std::string> CaselessEntries(int folder) {
  std::unordered_map<std::u32string, std::string> entries;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return entries;
  DIR* stream = ::fdopendir(listed);
  if (!stream) {
    ::close(listed);
    return entries;
  }
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    auto [place, added] = entries.emplace(FoldedCodePoints(entry->d_name), entry->d_name);
    if (!added) place->second.clear();
  }
  ::closedir(stream);
  return entries;
}

std::optional<std::string> ResolveLetterCase(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // Mostly every component is spelled as on disk: one lookup of the whole
  // path proves it (the kernel's walk finds each prefix on the way) and
  // spares one lookup per component.
  std::string asGiven = WithoutEmptyComponents(path);
  if (!asGiven.empty() && EntryError(asGiven) == 0) return asGiven;
  std::string resolved = path.front() == '/' ? "/" : "";
  for (std::string_view component : PathComponents(path)) {
    std::string exact = Join(resolved, component);
    int error = EntryError(exact);
    if (error == 0) {
      resolved = std::move(exact);
      continue;
    }
    if (error != ENOENT) return std::nullopt;
    std::optional<std::string> match = FindCaselessMatch(resolved, component);
    if (!match) return std::nullopt;
    resolved = Join(resolved, *match);
  }
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

}  // namespace platform::files
