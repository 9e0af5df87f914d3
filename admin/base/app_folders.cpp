/*
 * Works out three folders, each as a path ending in '/': the program folder, the home folder for
 * written files, and the place of shipped data. The program folder is read from the /proc/self/exe
 * link on every call. The home folder is g_homeFolder when set, else it is recomputed from
 * XDG_CONFIG_HOME or the user's home on every call, so later changes to the environment are seen.
 * EnsureHomeFolder creates whatever HomeFolder names at that moment, and DataPath prefers a file
 * beside the program over the shared folder.
 */
#include "admin/base/app_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "admin/base/path_util.h"

namespace ZORASRV {
namespace {

constexpr std::string_view kSharedDataFolder = "/usr/share/zoraserver/";
constexpr std::string_view kFolderName = "zoraserver";
// A program path longer than this is not believed.
constexpr size_t kMaxProgramPath = 64 * 1024;

// Holds the folder with its trailing '/' already added; empty means HomeFolder falls back to
// DefaultHomeFolder.
std::string g_homeFolder;  // empty: the default

std::string WithSlash(std::string folder) {
  // An empty folder becomes "/", so an empty UserHome still gives an absolute "/.config/..." path.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ProgramFile() {
  // readlink neither terminates the text nor reports truncation, so a result that fills the buffer
  // may be cut. The buffer doubles from 256 up to kMaxProgramPath (nine tries) until the length is
  // below the size.
  for (size_t size = 256; size <= kMaxProgramPath; size *= 2) {
    std::vector<char> buffer(size);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
  }
  return {};
}

std::string UserHome() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the password entry of the real user id.
  if (home && *home) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  // When the entry does not fit in 16384 bytes, getpwuid_r fails and the home is empty, as when no
  // entry exists.
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string DefaultHomeFolder() {
  // The XDG base-directory rules ignore a relative XDG_CONFIG_HOME.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return WithSlash(config) + std::string(kFolderName) + "/";
  return WithSlash(UserHome()) + ".config/" + std::string(kFolderName) + "/";
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string AppFolder() { return FolderPart(ProgramFile()); }

std::string AppPath(std::string_view name) { return AppFolder() + std::string(name); }

void SetHomeFolder(std::string_view folder) { g_homeFolder = folder.empty() ? std::string() : WithSlash(std::string(folder)); }

std::string HomeFolder() { return g_homeFolder.empty() ? DefaultHomeFolder() : g_homeFolder; }

std::string HomePath(std::string_view name) { return HomeFolder() + std::string(name); }

bool EnsureHomeFolder() {
  std::string folder = HomeFolder();
  // Each '/' after the first character ends a prefix, and prefixes are made from the root down.
  // For "/a/b/c/" the calls are "/a", "/a/b", "/a/b/c". An existing prefix is passed over, even a
  // file, so IsFolder makes the final check.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(folder);
}

std::string DataPath(std::string_view name) {
  std::string beside = AppPath(name);
  // The copy beside the program wins, so a build run from its own folder uses its own data.
  if (Appconf::FileExists(beside)) return beside;
  return std::string(kSharedDataFolder) + std::string(name);
}

}  // namespace ZORASRV
