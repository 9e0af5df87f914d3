#include "admin/dialogs/allowed_dirs.h"

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/permission_letters.h"
#include "admin/dialogs/typed_text.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
namespace {

constexpr std::string_view kHomeMacro = "$(HOME)";

}  // namespace

bool IsInsideAllowedDir(const std::vector<std::string>& allowed, std::string_view path) {
  for (const std::string& dir : allowed)
    if (EqualIgnoringAsciiCase(dir, path)) return true;
  for (const std::string& dir : allowed)
    if (IsPathHead(dir, path)) return true;
  return false;
}

std::vector<std::string> AllowedDirsOf(const std::vector<std::string>& dirAccess,
                                       std::string_view homeDir) {
  std::vector<std::string> dirs;
  for (const std::string& entry : dirAccess) {
    std::string dir =
        entry.find(',') == std::string::npos ? entry : SplitDirAccessEntry(entry).directory;
    if (dir.starts_with(kHomeMacro)) dir = std::string(homeDir) + dir.substr(kHomeMacro.size());
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    dirs.push_back(std::move(dir));
  }
  return dirs;
}

std::string OutsideRightsWarning(std::string_view path, size_t questionIndex) {
  return LangStr[kLangOutsideDirectoryRights].text + ": \"" + platform::text::VisibleText(path) + "\"\n" + LangStr[questionIndex].text;
}

}  // namespace ZORASRV
