#pragma once

// The directories an account may reach, as the virtual-directory and
// virtual-link editors check what is typed against them: the folders of the
// account's directory rights. A path outside them only draws a warning.

#include <string>
#include <string_view>
#include <vector>

#include "admin/base/path_util.h"

namespace ZORASRV {

// IsInsideAllowedDir (admin/base/path_util.h) judges a path against them.

// The folders of directory-rights entries as the user sheet hands them to
// the editors: each entry's text after its first comma (the whole entry
// without one), a leading "$(HOME)" (exact case) replaced by |homeDir|,
// every trailing '/' removed.
std::vector<std::string> AllowedDirsOf(const std::vector<std::string>& dirAccess,
                                       std::string_view homeDir);

// The warning shown for a path outside the allowed ones:
// kLangOutsideDirectoryRights, ": \"", the path, "\"", a line break and
// language string |questionIndex|.
std::string OutsideRightsWarning(std::string_view path, size_t questionIndex);

}  // namespace ZORASRV
