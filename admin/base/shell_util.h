#pragma once

// What the program asks of the desktop: the version of the desktop shell.

#include <cstdint>
#include <string>

namespace ZORASRV {

// The shell version as major << 16 | minor. Linux desktops have no shell
// library whose version limits the tray hint, so this is always 6.0, which
// lets the tray hint use its long form.
uint32_t ShellVersion();

}  // namespace ZORASRV
