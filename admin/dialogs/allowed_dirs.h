#pragma once

// The directories an account may reach, as the virtual-directory and
// virtual-link editors check what is typed against them: the folders of the
// account's directory rights. A path outside them only draws a warning.

#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// True when |path| equals one of |allowed| (ASCII letters compared without
// regard to case), or lies below one of them (IsPathHead), both compared as
// the engine finds them: a leading "$(HOME)" replaced by |home|, then
// resolved (platform/files/real_path.h: symbolic links, "." and ".." and
// the letter case of what exists; a last folder still to be made below
// its resolved parent). An empty entry
// lets every non-empty path pass; an empty list lets none pass.
bool IsInsideAllowedDir(const std::vector<std::string>& allowed, std::string_view path,
                        std::string_view home = {});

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
