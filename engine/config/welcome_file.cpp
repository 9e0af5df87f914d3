#include "engine/config/welcome_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/config/configured_path.h"
#include "engine/config/engine_util.h"
#include "platform/files/regular_file.h"

namespace ZORAD {

std::string WelcomeFilePath(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) return std::string(name);
  return EngineUtil::GetModulePath(name);
}

std::string ReadWelcomeFile(std::string_view name) {
  const std::string path = WelcomeFilePath(name);
  if (path.empty()) return {};
  const platform::files::RegularFile opened = platform::files::OpenRegularFile(path, O_RDONLY);
  if (opened.error == platform::files::kRefusedLink) NameRefusedPath(path, opened.place.refusedLink);
  if (!opened.valid()) return {};
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(opened.file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace ZORAD
