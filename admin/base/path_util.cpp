#include "admin/base/path_util.h"

#include <sys/stat.h>

#include <cerrno>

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

}  // namespace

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
  return errno != EACCES;
}

bool IsPathHead(std::string_view head, std::string_view path) {
  if (head.size() >= path.size()) return false;
  if (!EqualIgnoringAsciiCase(head, path.substr(0, head.size()))) return false;
  return head.empty() || head.back() == '/' || path[head.size()] == '/';
}

std::string ToLongPath(std::string_view path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
  return std::string(path.substr(0, end + 1));
}

std::string FromLongPath(std::string_view path) { return std::string(path); }

}  // namespace ZORASRV
