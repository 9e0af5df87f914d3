#pragma once

// The .trashinfo record of freedesktop.org's Trash layout: for each
// item in Trash/files there is Trash/info/<name>.trashinfo holding the
// item's original place and the time it was trashed, so that file managers
// can list and restore it.

#include <ctime>
#include <string>
#include <string_view>

namespace platform::files {

// |path| with every byte other than ASCII letters, digits, "-", ".", "_",
// "~" and "/" written as "%XX" (upper-case hexadecimal), as the record's
// Path key requires.
std::string PercentEncodePath(std::string_view path);

// The whole record:
//   "[Trash Info]\nPath=<encoded path>\nDeletionDate=YYYY-MM-DDThh:mm:ss\n"
// with the date in local time. |recordedPath| is absolute for the home
// Trash, relative to the file system's top directory for a $topdir Trash.
std::string TrashInfoText(std::string_view recordedPath, std::time_t deletedAt);

}  // namespace platform::files
