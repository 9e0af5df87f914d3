#pragma once

// What the program asks of the desktop: opening a document or web address,
// and the version of the desktop shell.

#include <cstdint>
#include <string>

namespace ZORASRV {

// Opens a document, file or web address with the user's preferred program
// (xdg-open, started without a shell and reaped in the background). Nothing
// is reported back.
void OpenUrl(const std::string& target);

// The shell version as major << 16 | minor. Linux desktops have no shell
// library whose version limits the tray hint, so this is always 6.0, which
// lets the tray hint use its long form.
uint32_t ShellVersion();

}  // namespace ZORASRV
