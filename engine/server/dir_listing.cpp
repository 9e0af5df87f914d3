/*
 * Builds FTP listings as text, with one line per entry ending in "\r\n" that shows permissions,
 * size, date and name. ListDirectory first tries the cache for this user and directory. On a miss
 * it emits virtual link lines, then virtual directory lines, then the real entries in readdir
 * order, and stores the result. ListFile gives the line for one path. ListNames gives only the
 * names of regular files, with no cache and no virtual entries. Hidden names and lower-casing
 * follow options_ throughout.
 */
#include "engine/server/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "engine/config/dir_cache.h"
#include "engine/config/engine_util.h"

namespace ZORAD {

namespace {

int LocalYear(time_t moment) {
  tm local{};
  localtime_r(&moment, &local);
  return local.tm_year + 1900;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// The current year is fixed when the object is built, from now or from the system time when now is
// 0, and it decides which date form each line uses.
CDirListing::CDirListing(Options options, CDirCache* cache, time_t now)
    : options_(std::move(options)), cache_(cache), currentYear_(LocalYear(now != 0 ? now : time(nullptr))) {}

std::string CDirListing::FormatLine(std::string_view permissions, uint64_t size, time_t modified,
                                    std::string_view name, int currentYear) {
  tm local{};
  localtime_r(&modified, &local);
  std::string month;
  EngineUtil::GetMonthName(static_cast<unsigned>(local.tm_mon + 1), month);
  char middle[64];
  // In the current year the date is the day plus "hh:mm"; in any other year it is the day plus the
  // year right-aligned in five columns. The size is right-aligned in twelve columns, so 1234 gets
  // eight leading spaces.
  if (local.tm_year + 1900 == currentYear) {
    std::snprintf(middle, sizeof middle, " %12" PRIu64 " %s %2u %02u:%02u ", size, month.c_str(),
                  static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min));
  } else {
    std::snprintf(middle, sizeof middle, " %12" PRIu64 " %s %2u %5u ", size, month.c_str(),
                  static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_year + 1900));
  }
  std::string line;
  line.reserve(permissions.size() + 40 + name.size());
  line.append(permissions).append(middle).append(name);
  return line;
}

bool CDirListing::IsHiddenName(std::string_view name) const {
  // "." and ".." are never hidden by this check, so ListDirectory lists them; ListNames skips them
  // itself.
  return !options_.showHidden && name.size() > 0 && name[0] == '.' && name != "." && name != "..";
}

std::string CDirListing::ShownName(std::string_view name) const {
  std::string shown(name);
  if (options_.lowerCase) {
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return shown;
}

std::string CDirListing::EntryLine(int directoryFd, const std::string& name) const {
  if (IsHiddenName(name)) return {};
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // Without resolveLinks, a link is listed with its own lstat data, so it shows file permissions
  // and the link's own size.
  if (S_ISLNK(info.st_mode) && options_.resolveLinks) {
    if (fstatat(directoryFd, name.c_str(), &info, 0) != 0) return {};  // a dangling link is left out
  }
  const bool isDir = S_ISDIR(info.st_mode);
  // Directories always show a size of 0.
  const uint64_t size = isDir ? 0 : static_cast<uint64_t>(info.st_size);
  return FormatLine(isDir ? kDirPermissions : kFilePermissions, size, info.st_mtime, ShownName(name), currentYear_);
}

std::string CDirListing::VirtualEntryLine(const std::string& name, const std::string& target, bool asLink) const {
  if (target.empty()) return {};
  struct stat info {};
  // Trailing slashes are removed, keeping "/" itself, before the stat. Only a target that is an
  // existing directory gets a line, dated by that directory's mtime.
  if (stat(WithoutTrailingSlash(target).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return FormatLine(asLink ? kLinkPermissions : kDirPermissions, 0, info.st_mtime, ShownName(name), currentYear_);
}

std::string CDirListing::VirtualLinkLines(const std::string& directory) const {
  std::string text;
  for (const CVLinkItem& link : options_.links) {
    if (link.target.empty()) continue;
    // When the listed directory is a link's target, or a path for which IsPathPrefix(target,
    // directory) holds, no virtual links are shown at all.
    if (link.target == directory || EngineUtil::IsPathPrefix(link.target, directory)) return {};
  }
  for (const CVLinkItem& link : options_.links) {
    const std::string line = VirtualEntryLine(link.name, link.target, true);
    if (!line.empty()) text.append(line).append("\r\n");
  }
  return text;
}

std::string CDirListing::VirtualDirLines(const std::string& directory) const {
  std::string text;
  for (const CVDirItem& item : options_.dirs) {
    // Only items mapped to exactly this directory count; a listing of one of its subdirectories
    // does not show them.
    if (!item.IsVisibleInList() || !item.IsUsable() || item.GetMappedPath() != directory) continue;
    const std::string line = VirtualEntryLine(item.GetVirtualName(), item.GetRealPath(), item.ShowAsLink());
    if (!line.empty()) text.append(line).append("\r\n");
  }
  return text;
}

std::string CDirListing::ListDirectory(const std::string& directory) const {
  std::string text;
  // A cache hit returns the stored text unchanged, including the virtual lines it held when
  // stored.
  if (cache_ != nullptr && cache_->Lookup(options_.user, directory, text)) return text;
  text = VirtualLinkLines(directory) + VirtualDirLines(directory);
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  // When the directory cannot be opened, only the virtual lines are returned and nothing is
  // cached.
  if (!dir) return text;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string line = EntryLine(dirfd(dir.get()), entry->d_name);
    if (!line.empty()) text.append(line).append("\r\n");
  }
  if (cache_ != nullptr) cache_->Store(options_.user, directory, text);
  return text;
}

std::string CDirListing::ListFile(const std::string& path) const {
  const size_t slash = path.rfind('/');
  // "/a" gives directory "/" and name "a"; "/srv/x" gives directory "/srv" and name "x".
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (slash == std::string::npos || lstat(path.c_str(), &info) != 0) return {};
  const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return {};
  // When EntryLine gives nothing, as for a hidden name or a failed stat, the result is a bare
  // "\r\n".
  std::string text = EntryLine(directoryFd, path.substr(slash + 1)) + "\r\n";
  close(directoryFd);
  return text;
}

std::string CDirListing::ListNames(const std::string& directory) const {
  std::string text;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return text;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (IsHiddenName(name) || name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;  // directories and shortcuts are not named
    text.append(ShownName(name)).append("\r\n");
  }
  return text;
}

}  // namespace ZORAD
