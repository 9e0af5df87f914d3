/*
 * Turns absolute paths into the spelling found on disk. SpellLikeDisk tries the whole path with
 * ResolveLetterCase, and if that fails, only the directory, keeping the last component as given.
 * ResolveEntryPath first resolves the directory with ResolveRealPath, so links on the way are
 * followed while a link named last stays itself.
 */
#include "platform/files/entry_path.h"

#include "platform/files/letter_case.h"
#include "platform/files/real_path.h"

namespace platform::files {

namespace {

std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The directory part of |path| ("/" for "/a"); |path| has no trailing '/'.
std::string_view DirectoryPart(std::string_view path) {
  size_t slash = path.rfind('/');
  // For a path that starts with '/', a slash at 0 means the directory is the root, as in "/a"
  // giving "/" rather than an empty view.
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (joined != "/") joined += '/';
  joined += name;
  return joined;
}

}  // namespace

std::string_view LastComponent(std::string_view path) {
  path = WithoutTrailingSlashes(path);
  size_t slash = path.rfind('/');
  if (path == "/" || slash == std::string_view::npos) return path == "/" ? std::string_view() : path;
  return path.substr(slash + 1);
}

std::string SpellLikeDisk(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  if (std::optional<std::string> spelled = ResolveLetterCase(path)) return *spelled;
  path = WithoutTrailingSlashes(path);
  if (path == "/") return "/";
  std::optional<std::string> dir = ResolveLetterCase(DirectoryPart(path));
  if (!dir) return std::string(path);
  return Join(*dir, LastComponent(path));
}

std::optional<std::string> ResolveEntryPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path = WithoutTrailingSlashes(path);
  const std::string_view name = LastComponent(path);
  // An empty, "." or ".." name is no entry of the directory, so there is nothing a command could
  // create, remove or rename.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::optional<std::string> dir = ResolveRealPath(DirectoryPart(path));
  if (!dir) return std::nullopt;
  return SpellLikeDisk(Join(*dir, name));
}

}  // namespace platform::files
