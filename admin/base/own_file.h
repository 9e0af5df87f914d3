#pragma once

// The program's own writable files in its home folder (tovakadmin.xml and
// a broken one kept aside, appexception.log, downfiles.hits, the
// single-instance lock) hold what its user did: the settings, the errors
// met, the paths users downloaded. They are the user's alone, mode 0600,
// at every write, whatever mode a file an older version wrote had.

#include <sys/types.h>

namespace ZORASRV {

inline constexpr mode_t kOwnFileMode = 0600;

// Opens |path| for appending, creating it mode kOwnFileMode when missing,
// and narrows the mode of a file found (NarrowToOwnMode). -1 when it
// cannot be opened. Async-signal-safe: the crash handler writes with it.
int OpenOwnFileForAppend(const char* path) noexcept;

// Takes group and other access from the open file |fd| when it has any.
// Async-signal-safe.
void NarrowToOwnMode(int fd) noexcept;
// The same for the file at |path| (no link followed).
void NarrowToOwnMode(const char* path) noexcept;

}  // namespace ZORASRV
