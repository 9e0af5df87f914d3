#pragma once

// The images of the monitor's lists, drawn at run time: the connection
// images (1 browsing, 2 transferring, 3 idle or finished, 4 refused) and the
// file images (0 download, 1 upload).

#include <QIcon>

namespace ZORASRV {

QIcon ConnImage(int index);
QIcon FileImage(int index);

}  // namespace ZORASRV
