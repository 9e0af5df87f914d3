#include "tests/support/trusted_temp_dir.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/files/trust_rule.h"

namespace zora_testing {

namespace {

bool WayIsTrusted(const std::filesystem::path& folder) {
  std::filesystem::path way;
  for (const auto& part : folder) {
    way /= part;
    struct stat st {};
    if (::lstat(way.c_str(), &st) != 0 || !platform::files::IsTrustedFolder(st)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TempDir> MakeTrustedTempDir() {
  const std::filesystem::path base = std::filesystem::current_path();
  if (!WayIsTrusted(base)) return nullptr;
  auto dir = std::make_unique<TempDir>(base.string());
  ::chmod(dir->path().c_str(), 0755);
  return dir;
}

}  // namespace zora_testing
