#pragma once

// What the administration program says before it has a window: its help
// and version texts, whether a display is there to open one on, and the
// line of the engine failure box that names the command starting the
// engine this machine's registration describes.

#include <optional>
#include <string>

#include "platform/service/registration.h"

namespace ZORASRV {

// What --help prints: the usage and what each argument does.
std::string AdminHelp();
// What --version prints: the program, the product and its version.
std::string AdminVersion();

// Whether a window can be shown: a Qt platform named in $QT_QPA_PLATFORM,
// or an X11 ($DISPLAY) or Wayland ($WAYLAND_DISPLAY) display.
bool DisplayNamed();
// The message and exit status 1 when no display can be reached: a Qt
// platform that cannot start would otherwise abort the program. Installed
// around the application object's construction; Uninstall puts Qt's own
// handling back.
void ExitCleanlyWhenNoDisplayOpens();
void RestoreQtMessages();

// Keeps the D-Bus library Qt uses (the tray, the desktop's settings,
// accessibility) from starting a session bus of its own where the program
// finds none: without $DBUS_SESSION_BUS_ADDRESS and a bus in
// $XDG_RUNTIME_DIR it would run "dbus-launch --autolaunch", whose bus
// outlives the program for that user and display. The address is then one
// no transport takes, and the program, and what it starts, goes without a
// bus. A desktop session has its bus: it is left alone.
void KeepFromStartingSessionBus();

// The second line of the box that says the engine cannot be reached:
// how to start the engine of |registration| (nullopt: none exists), with
// systemd running as the system's manager or not. Started by hand, the
// engine is started detached from the terminal, and a line says so.
std::string EngineStartHint(const std::optional<platform::service::Registration>& registration,
                            bool systemdRuns);
// The same for this machine: its registration, and /run/systemd/system; a
// registration file that is there but cannot be used is named.
std::string EngineStartHint();

}  // namespace ZORASRV
