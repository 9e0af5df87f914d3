#pragma once

// The text form of one virtual directory in the editors and list boxes:
// virtual name, real path and mapped path joined by commas, then
// ",[visible]" and ",[link]" for the two flags. There is no quoting: a comma
// inside a field splits it when the line is read back.

#include <optional>
#include <string>
#include <string_view>

#include "admin/model/vdir_conf.h"

namespace ZORASRV {

inline constexpr std::string_view kVisibleMark = ",[visible]";
inline constexpr std::string_view kLinkMark = ",[link]";

std::string VdirEntryText(std::string_view name, std::string_view realPath, std::string_view mappedPath,
                          bool visible, bool link);
std::string VdirEntryText(const VdirConf& vdir);

// The line split at every comma, empty pieces dropped: pieces one to three
// are the name and the two paths; each flag is set when its mark occurs
// anywhere in the line. Nothing for a line of fewer than three pieces.
std::optional<VdirConf> ParseVdirEntry(std::string_view line);

}  // namespace ZORASRV
