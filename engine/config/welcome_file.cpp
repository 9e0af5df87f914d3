/*
 * Turns a <welcomefile> name into a path and reads that file with a size bound. A refused link is
 * named in the current load, an oversized file is logged, and the text is cut at its first NUL
 * byte.
 */
#include "engine/config/welcome_file.h"

#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/config/configured_path.h"
#include "platform/files/bounded_read.h"

namespace ZORAD {

std::string WelcomeFilePath(std::string_view name) {
  if (name.empty()) return {};
  // Any '/' makes the name a path, relative ones included.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  return EngineUtil::GetModulePath(name);
}

std::string ReadWelcomeFile(std::string_view name) {
  const std::string path = WelcomeFilePath(name);
  if (path.empty()) return {};
  platform::files::BoundedFile read = platform::files::ReadBoundedFile(path, platform::files::kMaxWelcomeFileBytes);
  // The refusal is named once, through the current configured-path load.
  if (read.error == platform::files::kRefusedLink) NameRefusedPath(path, read.opened.place.refusedLink);
  if (read.error == platform::files::kTooLarge)
    ErrorLogFormat("welcome file %s not read: %s", EscapeLogText(path).c_str(), read.FailureText().c_str());
  if (!read.valid()) return {};
  // "before\0after" gives "before".
  if (const size_t nul = read.text.find('\0'); nul != std::string::npos) read.text.resize(nul);
  return std::move(read.text);
}

}  // namespace ZORAD
