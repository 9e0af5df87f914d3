#include "engine/config/configured_path.h"

#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/config/engine_util.h"
#include "engine/config/macro_text.h"
#include "platform/files/guarded_path.h"

namespace ZORAD {

namespace {

thread_local CConfiguredPathLoad* t_load = nullptr;

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

platform::files::GuardedPath Resolve(const std::string& path) {
  platform::files::GuardedPath resolved = platform::files::ResolveGuardedPath(path);
  if (!resolved.refusedLink.empty() && t_load != nullptr) t_load->NameRefusal(path, resolved.refusedLink);
  return resolved;
}

}  // namespace

std::string ExpandConfiguredPath(std::string_view text, std::string_view home) {
  std::string path = EngineUtil::AddLongPathPrefix(text);
  if (path.find(kHomeMacro) != std::string::npos) {
    const std::string homePath = EngineUtil::StripLongPathPrefix(home);
    if (!IsAbsolute(homePath)) return {};
    ReplaceMacro(path, kHomeMacro, homePath);
  }
  return Resolve(path).path;
}

std::string ResolveHomeDirectory(std::string_view home) { return Resolve(EngineUtil::StripLongPathPrefix(home)).path; }

bool IsUsableHomeDirectory(std::string_view home) { return Resolve(EngineUtil::StripLongPathPrefix(home)).directory; }

CConfiguredPathLoad::CConfiguredPathLoad() : outer_(t_load) {
  if (outer_ == nullptr) t_load = this;
}

CConfiguredPathLoad::~CConfiguredPathLoad() {
  if (outer_ == nullptr) t_load = nullptr;
}

void CConfiguredPathLoad::NameRefusal(const std::string& path, const std::string& link) {
  if (!named_.emplace(path, link).second) return;
  ErrorLogFormat(
      "configured path %s refused: the symbolic link %s, or a folder on the way to it, is owned or writable by a "
      "user other than root",
      EscapeLogText(path).c_str(), EscapeLogText(link).c_str());
}

}  // namespace ZORAD
