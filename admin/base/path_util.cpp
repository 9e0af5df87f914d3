/*
 * Splits and compares path texts. It decides whether a path lies in an allowed folder by resolving
 * both sides as the engine does, through the platform real-path helpers. It then matches them by
 * equality or by a component-boundary prefix, with ASCII case ignored. The remaining functions are
 * plain text operations or stat checks.
 */
#include "admin/base/path_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/files/real_path.h"

namespace ZORASRV {
namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

constexpr std::string_view kHomeMacro = "$(HOME)";

// What the engine compares: the resolved path (a folder still to be made
// below its resolved parent); a relative one, which resolves to nothing,
// as it is.
std::string AsTheEngineFindsIt(std::string_view text, std::string_view home) {
  // Only a leading "$(HOME)" is replaced; the rest of the text is appended unchanged.
  const std::string path =
      text.starts_with(kHomeMacro) ? std::string(home) + std::string(text.substr(kHomeMacro.size())) : std::string(text);
  // An existing path, or a new last folder below an existing parent, is resolved first. Otherwise
  // the configured-path resolver is tried, and an empty answer falls back to the unresolved text.
  if (std::optional<std::string> found = platform::files::ResolveExistingOrNew(path)) return *found;
  const std::string resolved = platform::files::ResolveConfiguredPath(path);
  return resolved.empty() ? path : resolved;
}

}  // namespace

bool IsInsideAllowedDir(const std::vector<std::string>& allowed, std::string_view path, std::string_view home) {
  const std::string found = AsTheEngineFindsIt(path, home);
  std::vector<std::string> dirs;
  // Empty entries stay empty instead of being resolved, so IsPathHead("", found) admits any
  // non-empty path.
  for (const std::string& dir : allowed) dirs.push_back(dir.empty() ? dir : AsTheEngineFindsIt(dir, home));
  for (const std::string& dir : dirs)
    if (EqualIgnoringAsciiCase(dir, found)) return true;
  for (const std::string& dir : dirs)
    if (IsPathHead(dir, found)) return true;
  return false;
}

std::string FolderPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(0, slash + 1));
}

std::string FileNamePart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace Appconf {
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}
}  // namespace Appconf

bool FolderIsMissing(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (platform::files::IsExistingDirectory(path)) return false;
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  // A stat refused with EACCES means a folder on the way could not be searched, so nothing is
  // claimed; any other failure counts as missing.
  return errno != EACCES;
}

bool IsPathHead(std::string_view head, std::string_view path) {
  if (head.size() >= path.size()) return false;
  if (!EqualIgnoringAsciiCase(head, path.substr(0, head.size()))) return false;
  // This is the boundary check: "/srv/ab" against "/srv/abc" fails here because 'c' is not '/'.
  return head.empty() || head.back() == '/' || path[head.size()] == '/';
}

std::string ToLongPath(std::string_view path) {
  size_t end = path.find_last_not_of('/');
  // Text made only of slashes collapses to "/", and empty text stays empty.
  if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
  return std::string(path.substr(0, end + 1));
}

std::string FromLongPath(std::string_view path) { return std::string(path); }

}  // namespace ZORASRV
