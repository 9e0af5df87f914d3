#include "platform/process/trusted_code.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/trust_rule.h"

namespace platform::process {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why |info| of |path| (a |what|) cannot be trusted, or empty.
std::string OwnerAndModeReason(const std::string& path, const struct stat& info, const char* what) {
  const std::string reason = files::UntrustedFileReason(info);
  return reason.empty() ? reason : std::string(what) + " " + path + " " + reason;
}

std::string StatReason(const std::string& path, const char* what) {
  return std::string("cannot look at ") + what + " " + path + ": " + std::strerror(errno);
}

std::string FolderReason(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return StatReason(folder, "folder");
  return OwnerAndModeReason(folder, info, "folder");
}

}  // namespace

std::string UntrustedCodeReason(const std::string& path) {
  const std::string namedIn = FolderOf(path);
  if (std::string reason = FolderReason(namedIn); !reason.empty()) return reason;
  // Judged where it stands: a link there would take the judgement (and
  // the run) wherever it points.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return StatReason(path, "file");
  if (S_ISLNK(info.st_mode)) return "file " + path + " is a symbolic link, which is not followed here";
  if (!S_ISREG(info.st_mode)) return "file " + path + " is not a regular file";
  return OwnerAndModeReason(path, info, "file");
}

}  // namespace platform::process
