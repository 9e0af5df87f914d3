/*
 * Implements the engine's stateless helpers on POSIX calls and std::chrono: existence tests,
 * deletion and trashing, path trimming, size, duration and list texts, and calendar arithmetic.
 * The one shared state is the program folder. It is looked up in order: a mutex-guarded configured
 * text, then $ZORAD_HOME read afresh on each call, then a default computed once from the running
 * program file.
 */
#include "engine/base/engine_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/files/real_path.h"
#include "platform/files/regular_file.h"
#include "platform/files/resolved_access.h"
#include "platform/files/trash.h"
#include "platform/text/c_number.h"
#include "platform/xml/xml_escape.h"

namespace ZORAD::EngineUtil {

namespace {

bool StatFollowing(const std::string& path, struct stat& st) {
  // An empty path is refused before the system call. stat follows symbolic links, so a dangling
  // link fails here and counts as neither a file nor a directory.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// ---- files and directories -------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st;
  return StatFollowing(path, st) && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st;
  return StatFollowing(path, st) && S_ISDIR(st.st_mode);
}

// Both look at the entry itself: a trailing '/' is dropped first, since it
// would make lstat follow a final symbolic link.
bool DeleteFileOrRecycle(const std::string& path, bool recycle) {
  const std::string entry = StripLongPathPrefix(path);
  struct stat st;
  // A missing or changed entry, or a directory, returns false before anything is removed or moved.
  if (entry.empty() || platform::files::StatResolved(entry, st) != 0 || S_ISDIR(st.st_mode)) return false;
  return recycle ? platform::files::MoveToTrash(entry) : platform::files::UnlinkResolved(entry) == 0;
}

// ---- paths -----------------------------------------------------------------

bool IsPathPrefix(std::string_view prefix, std::string_view path) {
  if (prefix.size() >= path.size()) return false;
  if (path.substr(0, prefix.size()) != prefix) return false;
  // The length test above keeps path[prefix.size()] in range. "/ftp" against "/ftpx" reaches 'x'
  // and fails, while "/" against "/a" passes on its own trailing '/'. An empty prefix gives true
  // for any path that starts with '/'.
  return (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/';
}

namespace {

std::string WithoutTrailingSlashes(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // Stopping at length 1 keeps the root: "///" gives "/", and "" stays "".
  return std::string(path.substr(0, end));
}

}  // namespace

std::string AddLongPathPrefix(std::string_view path) { return WithoutTrailingSlashes(path); }

std::string StripLongPathPrefix(std::string_view path) { return WithoutTrailingSlashes(path); }

// ---- texts -----------------------------------------------------------------

std::string XmlEscape(std::string_view text) { return platform::xml::EscapeText(text); }

std::string XmlEscapeAttribute(std::string_view text) { return platform::xml::EscapeAttribute(text); }

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

bool ContainsLetter(std::string_view text, char lower) {
  // The cast to unsigned char keeps tolower defined for bytes above 127. The match ignores letter
  // case and position.
  for (char c : text)
    if (std::tolower(static_cast<unsigned char>(c)) == lower) return true;
  return false;
}

uint32_t SaturatingProduct(uint32_t number, uint64_t factor) {
  uint64_t product = static_cast<uint64_t>(number) * factor;  // below 2^62: cannot wrap
  return static_cast<uint32_t>(product > kMax32 ? kMax32 : product);
}

}  // namespace

uint32_t ParseSizeText(std::string_view text) {
  uint32_t number = platform::text::ParseCUnsigned(text);
  // The letters are tried in the order k, m, g, anywhere in the text, after the number has been
  // read: "1m5k" reads 1, finds k and gives 1024.
  if (ContainsLetter(text, 'k')) return SaturatingProduct(number, 1024);
  if (ContainsLetter(text, 'm')) return SaturatingProduct(number, 1048576);
  // Only 0 to 3 fit in 32 bits once multiplied, so only they are multiplied: "3G" gives
  // 3221225472, and "4g" gives the ceiling.
  if (ContainsLetter(text, 'g')) return number < 4 ? number * 1073741824u : static_cast<uint32_t>(kMax32);
  return number;
}

std::string FormatDuration(uint32_t milliseconds) {
  unsigned seconds = milliseconds / 1000;
  char text[32];
  // Hours come straight from the milliseconds and are not wrapped. 4294967295 gives 1193 hours,
  // and its 4294967 seconds modulo 3600 leave 167, shown as 02:47.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", milliseconds / 3600000u, (seconds % 3600) / 60, seconds % 60);
  return text;
}

void GetMonthName(unsigned month, std::string& out) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month >= 1 && month <= 12) out = kNames[month - 1];
}

void SplitList(std::string_view text, std::string_view separators, std::vector<std::string>& list) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    // A run starts at the first non-separator and ends before the next separator or at the text's
    // end. ";;a; b" with "; " yields "a" then "b"; a text of separators only yields nothing.
    list.emplace_back(text.substr(start, end - start));
    pos = end;
  }
}

std::string GetAboutText() { return "Ostrel FTP Server 1.0"; }

// ---- times -----------------------------------------------------------------

namespace {

// Milliseconds since 1970-01-01 of a calendar date-time; false when the
// fields do not form a valid date and time of day.
bool ToMilliseconds(const DateTime& t, int64_t& out) {
  using namespace std::chrono;
  // ok() rejects months outside 1 to 12 and days past the month's end, such as 2021-02-29. The
  // time-of-day fields are range-checked by hand.
  year_month_day date{year{t.year}, month{t.month}, day{t.day}};
  if (!date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999) return false;
  int64_t days = sys_days(date).time_since_epoch().count();
  // sys_days counts days from 1970-01-01. Hours and minutes fold into minutes before scaling to
  // milliseconds, so 1 day 0:00:01.5 gives 86401500.
  out = ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.milliseconds;
  return true;
}

}  // namespace

uint64_t SecondsBetween(const DateTime& from, const DateTime& to) {
  int64_t start = 0, end = 0;
  if (!ToMilliseconds(from, start) || !ToMilliseconds(to, end) || end <= start) return 0;
  // The division truncates: 00:00:00.500 to 00:00:01.400 is 900 ms and gives 0.
  return static_cast<uint64_t>(end - start) / 1000;
}

// ---- the program's own folder ----------------------------------------------

namespace {

// The mutex here and the folder in ConfiguredFolder are function-local statics, built on first
// use, so they are ready whatever order other static objects start in.
std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}

std::string& ConfiguredFolder() {
  static std::string folder;
  return folder;
}

std::string WithTrailingSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string Absolute(const std::string& dir) {
  // realpath works only for an existing folder. A folder not yet created keeps its text and is
  // made absolute against the current directory.
  if (char* resolved = ::realpath(dir.c_str(), nullptr)) {
    std::string out = resolved;
    std::free(resolved);
    return out;
  }
  // dir.front() needs a non-empty dir; both callers pass only non-empty texts.
  if (dir.front() == '/') return dir;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return dir;
  return std::string(cwd) + "/" + dir;
}

std::string ProgramFileFolder() {
  char* exe = ::realpath("/proc/self/exe", nullptr);
  if (!exe) return "./";
  std::string path = exe;
  std::free(exe);
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

void SetModuleDirectory(const std::string& dir) {
  // The folder is resolved before the lock is taken, so realpath and getcwd run unlocked. A
  // relative dir is fixed against the current directory now, not when the folder is read.
  std::string folder = dir.empty() ? std::string() : WithTrailingSlash(Absolute(dir));
  std::lock_guard<std::mutex> lock(FolderMutex());
  ConfiguredFolder() = std::move(folder);
}

std::string GetModuleDirectory() {
  {
    std::lock_guard<std::mutex> lock(FolderMutex());
    // The configured text is copied out under the lock. The environment is read after the lock is
    // released.
    if (!ConfiguredFolder().empty()) return ConfiguredFolder();
  }
  const char* home = std::getenv("ZORAD_HOME");
  if (home && *home) return WithTrailingSlash(Absolute(home));
  return DefaultHomeFolder();
}

std::string DefaultHomeFolder() {
  // Computed once, on the first call, by the language's thread-safe static initialisation.
  static const std::string defaultHome = DefaultHomeFolder(ProgramFileFolder());
  return defaultHome;
}

std::string DefaultHomeFolder(std::string_view programFolder) {
  std::string_view folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // With no '/' in the folder, rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name. "/usr/sbin/" trims to "/usr/sbin" and yields "sbin". "/" keeps its one character, yields
  // an empty name and keeps its own folder.
  const std::string_view name = folder.substr(folder.rfind('/') + 1);
  if (name == "bin" || name == "sbin") return WithTrailingSlash(kInstalledHome);
  return WithTrailingSlash(std::string(programFolder));
}

std::string GetModulePath(std::string_view name) { return GetModuleDirectory() + std::string(name); }

}  // namespace ZORAD::EngineUtil
