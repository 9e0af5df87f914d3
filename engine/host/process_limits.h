#pragma once

// Every connection holds descriptors (control socket, data socket, files),
// so the engine lifts its own limit of open descriptors to the hard limit
// the system grants it.

namespace ZORAD {

// Raises RLIMIT_NOFILE's soft limit to its hard limit. Returns the soft
// limit in force afterwards (0 when it cannot be read).
unsigned long RaiseOpenFileLimit();

}  // namespace ZORAD
