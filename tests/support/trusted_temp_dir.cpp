#include "tests/support/trusted_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/files/trust_rule.h"

namespace zora_testing {

namespace {

// Folders only root may change on a usual system, tried in this order when
// the working folder's way does not pass (as the end-to-end tests'
// trusted_base fixture tries them).
constexpr const char* kSystemBases[] = {"/srv", "/var/lib", "/opt"};

bool WayIsTrusted(const std::filesystem::path& folder) {
  std::filesystem::path way;
  for (const auto& part : folder) {
    way /= part;
    struct stat st {};
    if (::lstat(way.c_str(), &st) != 0 || !platform::files::IsTrustedFolder(st)) return false;
  }
  return true;
}

std::unique_ptr<TempDir> MakeIn(const std::filesystem::path& base) {
  if (!WayIsTrusted(base) || ::access(base.c_str(), W_OK | X_OK) != 0) return nullptr;
  try {
    auto dir = std::make_unique<TempDir>(base.string());
    ::chmod(dir->path().c_str(), 0755);
    return dir;
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<TempDir> MakeTrustedTempDir() {
  if (auto dir = MakeIn(std::filesystem::current_path())) return dir;
  for (const char* base : kSystemBases) {
    if (auto dir = MakeIn(base)) return dir;
  }
  return nullptr;
}

}  // namespace zora_testing
