#pragma once

// When a file was made, as the file system records it (statx birth time),
// converted to local calendar fields. Not every file system keeps it.

#include <optional>

#include "engine/base/xml_util.h"

namespace ZORAD {

// The birth time of the open file |fd| in local time; nothing when the file
// system does not record one or the call fails.
std::optional<DateTime> ReadFileBirthTime(int fd);

}  // namespace ZORAD
