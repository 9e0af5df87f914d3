/*
 * Derives the folders an account's directory rights reach, as the virtual-directory and
 * virtual-link editors check paths against them, and builds the warning for a path outside them.
 */
#include "admin/dialogs/allowed_dirs.h"

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/permission_letters.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
namespace {

constexpr std::string_view kHomeMacro = "$(HOME)";

// Only a leading macro is replaced: "$(HOME)/in" with home "/srv/ftp/bob" gives "/srv/ftp/bob/in",
// while a macro further along stays as written.
std::string WithHome(std::string_view text, std::string_view home) {
  if (!text.starts_with(kHomeMacro)) return std::string(text);
  return std::string(home) + std::string(text.substr(kHomeMacro.size()));
}

}  // namespace

std::vector<std::string> AllowedDirsOf(const std::vector<std::string>& dirAccess,
                                       std::string_view homeDir) {
  std::vector<std::string> dirs;
  for (const std::string& entry : dirAccess) {
    std::string dir =
        WithHome(entry.find(',') == std::string::npos ? entry : SplitDirAccessEntry(entry).directory, homeDir);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    dirs.push_back(std::move(dir));
  }
  return dirs;
}

std::string OutsideRightsWarning(std::string_view path, size_t questionIndex) {
  return LangStr[kLangOutsideDirectoryRights].text + ": \"" + platform::text::VisibleText(path) + "\"\n" + LangStr[questionIndex].text;
}

}  // namespace ZORASRV
