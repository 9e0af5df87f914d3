#pragma once

// The program's images, drawn at run time so that no image file has to be
// shipped: the tree's server, user and group images, the tray's three
// states and the window icon.

#include <QIcon>

#include <vector>

namespace ZORASRV {

// By image index: server, user, group.
std::vector<QIcon> ConfigTreeIcons();
// By tray image index: running, stopped, running with connections.
QIcon TrayStateIcon(int imageIndex);
QIcon ProgramIcon();

}  // namespace ZORASRV
