#include "engine/config/configured_path.h"

#include "engine/config/engine_util.h"
#include "engine/config/macro_text.h"
#include "platform/files/real_path.h"

namespace ZORAD {

namespace {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::string ExpandConfiguredPath(std::string_view text, std::string_view home) {
  std::string path = EngineUtil::AddLongPathPrefix(text);
  if (path.find(kHomeMacro) != std::string::npos) {
    const std::string homePath = EngineUtil::StripLongPathPrefix(home);
    if (!IsAbsolute(homePath)) return {};
    ReplaceMacro(path, kHomeMacro, homePath);
  }
  return platform::files::ResolveConfiguredPath(path);
}

std::string ResolveHomeDirectory(std::string_view home) {
  return platform::files::ResolveConfiguredPath(EngineUtil::StripLongPathPrefix(home));
}

}  // namespace ZORAD
