#include "platform/process/trusted_code.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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

  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return StatReason(path, "file");
  const std::string real = resolved.get();
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return StatReason(real, "file");
  if (!S_ISREG(info.st_mode)) return "file " + real + " is not a regular file";
  if (std::string reason = OwnerAndModeReason(real, info, "file"); !reason.empty()) return reason;
  const std::string realFolder = FolderOf(real);
  if (realFolder != namedIn) return FolderReason(realFolder);
  return {};
}

}  // namespace platform::process
