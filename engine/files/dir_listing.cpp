/*
 * Does the per-entry work of a LIST: formats one line by hand, decides hidden names, resolves a
 * symbolic link to the status it is shown with, and writes the lines of virtual links and virtual
 * directories. The whole-directory pass belongs to the friend CListingBuild, which calls these
 * private helpers; ListFile runs the same entry path for a single file. The current year is fixed
 * at construction and chooses between the hh:mm and year columns for every line of the object. The
 * cache is only looked up here.
 */
#include "engine/files/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/engine_util.h"
#include "engine/files/listing_names.h"
#include "engine/state/dir_cache.h"
#include "platform/files/real_path.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

namespace {

// tm_year counts years from 1900.
int LocalYear(time_t moment) {
  tm local{};
  localtime_r(&moment, &local);
  return local.tm_year + 1900;
}

// Keeps a lone "/": "/a/b//" becomes "/a/b", while "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  // Without the root case, "/" joined with "x" would give "//x".
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

// A now of 0 takes the clock; the year is computed once so all lines of one listing share the same
// cutoff.
CDirListing::CDirListing(Options options, std::shared_ptr<CDirCache> cache, time_t now)
    : options_(std::move(options)), cache_(std::move(cache)), currentYear_(LocalYear(now != 0 ? now : time(nullptr))) {}

namespace {

// |value| in decimal, right-aligned in |width| columns filled with |fill|
// (wider values take the room they need), as printf's "%12llu" or "%02u".
void AppendNumber(std::string& out, uint64_t value, size_t width, char fill) {
  // 20 places hold the largest uint64_t, 18446744073709551615.
  char digits[20];
  size_t count = 0;
  // Digits are collected least significant first and pushed back in reverse; the do-while makes 0
  // produce "0".
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Examples: 1234 at width 12 gets 8 fill characters; hour 9 at width 2 with '0' gives "09".
  if (count < width) out.append(width - count, fill);
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace

// Built by hand rather than with snprintf: a large directory spends most of
// its listing time here otherwise.
void CDirListing::AppendLine(std::string& out, std::string_view permissions, uint64_t size,
                             const CListingTime::Fields& time, std::string_view name, bool lowerCase,
                             int currentYear) {
  std::string month;
  EngineUtil::GetMonthName(time.month, month);
  out.append(permissions).push_back(' ');
  AppendNumber(out, size, 12, ' ');
  out.push_back(' ');
  out.append(month).push_back(' ');
  AppendNumber(out, time.day, 2, ' ');
  out.push_back(' ');
  // Both forms take five columns: "09:07" this year, " 2025" (year at width 5) otherwise.
  if (static_cast<int>(time.year) == currentYear) {
    AppendNumber(out, time.hour, 2, '0');
    out.push_back(':');
    AppendNumber(out, time.minute, 2, '0');
  } else {
    AppendNumber(out, time.year, 5, ' ');
  }
  out.push_back(' ');
  // Remembers where the name starts so only the name, not the month, is lower-cased.
  const size_t nameAt = out.size();
  out.append(name);
  if (lowerCase) {
    for (size_t i = nameAt; i < out.size(); ++i) {
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
  }
}

std::string CDirListing::FormatLineForTesting(std::string_view permissions, uint64_t size, time_t modified,
                                              std::string_view name, int currentYear) {
  std::string line;
  // About 40 bytes cover the fixed columns between permissions and name.
  line.reserve(permissions.size() + 40 + name.size());
  // A fresh CListingTime and lowerCase false: the name appears exactly as given.
  AppendLine(line, permissions, size, CListingTime().Local(modified), name, false, currentYear);
  return line;
}

bool CDirListing::IsHiddenName(std::string_view name) const {
  // "." and ".." are never hidden; an empty name is not hidden either.
  return !options_.showHidden && name.size() > 0 && name[0] == '.' && name != "." && name != "..";
}

std::string CDirListing::ShownName(std::string_view name) const {
  std::string shown(name);
  if (options_.lowerCase) {
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return shown;
}

bool CDirListing::ListedStatus(int directoryFd, const std::string& directory, std::string_view name,
                               struct stat& info) const {
  // Uses name.data() as a C string, relying on the NUL after name that the header requires;
  // without following, this is the entry's own status.
  if (fstatat(directoryFd, name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  // Resolved once: what is judged is what is shown.
  const std::optional<std::string> target = platform::files::ResolveRealPath(JoinPath(directory, std::string(name)));
  if (!target) return false;  // it leads nowhere
  if (options_.reaches && !options_.reaches(*target)) return false;
  // Overwrites info with the target's status, so a link is listed with its target's type, time and
  // size.
  return platform::files::StatResolved(*target, info) == 0;
}

bool CDirListing::AppendEntryLine(std::string& out, int directoryFd, const std::string& directory,
                                  std::string_view name, std::string_view shown, CListingTime& clock) const {
  // Both checks run on the shown name and before any stat, so a left-out name costs no system
  // call.
  if (IsHiddenName(shown) || !FitsOnOneLine(shown)) return false;
  struct stat info {};
  if (!ListedStatus(directoryFd, directory, name, info)) return false;
  // Checked after link resolution, so a link to a directory lists as a directory and a link to a
  // pipe is dropped.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;
  const bool isDir = S_ISDIR(info.st_mode);
  const uint64_t size = isDir ? 0 : static_cast<uint64_t>(info.st_size);
  AppendLine(out, isDir ? kDirPermissions : kFilePermissions, size, clock.Local(info.st_mtime), shown,
             options_.lowerCase, currentYear_);
  return true;
}

bool CDirListing::AppendVirtualEntryLine(std::string& out, const std::string& name, const std::string& target,
                                         bool asLink) const {
  if (target.empty() || !FitsOnOneLine(name)) return false;
  struct stat info {};
  // stat follows links here; the target must be an existing directory, and its modification time
  // is the one shown.
  if (stat(WithoutTrailingSlash(target).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  AppendLine(out, asLink ? kLinkPermissions : kDirPermissions, 0, CListingTime().Local(info.st_mtime), name,
             options_.lowerCase, currentYear_);
  return true;
}

void CDirListing::AppendVirtualLinkLines(std::string& out, const std::string& directory) const {
  // If the directory is a link target or lies under one (by IsPathPrefix), the function returns
  // before any link is written, so none appear inside a linked tree.
  for (const CVLinkItem& link : options_.links) {
    if (link.target.empty()) continue;
    if (link.target == directory || EngineUtil::IsPathPrefix(link.target, directory)) return;
  }
  for (const CVLinkItem& link : options_.links) {
    // The line end is added only when a line was appended, so a link whose target is not a
    // directory leaves no empty line.
    if (AppendVirtualEntryLine(out, link.name, link.target, true)) out.append("\r\n");
  }
}

void CDirListing::AppendVirtualDirLines(std::string& out, const std::string& directory) const {
  for (const CVDirItem& item : options_.dirs) {
    // Only items mapped onto exactly this directory, visible in lists and usable, are written;
    // each chooses link or directory permissions.
    if (!item.IsVisibleInList() || !item.IsUsable() || item.GetMappedPath() != directory) continue;
    if (AppendVirtualEntryLine(out, item.GetVirtualName(), item.GetRealPath(), item.ShowAsLink())) {
      out.append("\r\n");
    }
  }
}

bool CDirListing::IsLargeDirectory(const struct stat& info) {
  // About 400 to 800 entries of ordinary names on each of those systems.
  constexpr off_t kLargeDirectoryBytes = 16 * 1024;
  return info.st_size > kLargeDirectoryBytes;
}

bool CDirListing::CachedDirectory(const std::string& directory, std::string& text) const {
  // A null cache never holds anything, so the caller always reads the disk.
  return cache_ != nullptr && cache_->Lookup(options_.user, directory, text);
}

std::string CDirListing::ListFile(const std::string& path, std::string_view shown) const {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  // A path with no slash gives an empty text.
  if (slash == std::string::npos) return {};
  int error = 0;
  const platform::files::Descriptor folder =
      platform::files::OpenResolved(directory, O_PATH | O_DIRECTORY, 0, error);
  struct stat info {};
  // A missing entry gives an empty text; one that exists but is left out (hidden, a pipe, a
  // refused link) gives just "\r\n", because AppendEntryLine then appends nothing.
  if (!folder.valid() || fstatat(folder.get(), path.c_str() + slash + 1, &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  std::string text;
  CListingTime clock;
  // name views the tail of path, which ends in a NUL, meeting AppendEntryLine's precondition.
  const std::string_view name = std::string_view(path).substr(slash + 1);
  AppendEntryLine(text, folder.get(), directory, name, shown.empty() ? name : shown, clock);
  return text.append("\r\n");
}

}  // namespace ZORAD
