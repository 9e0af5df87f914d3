#pragma once

// The images of the monitor's lists, drawn at run time: the connection
// images (1 browsing, 2 transferring, 3 idle or finished, 4 refused) and the
// file images (0 download, 1 upload, 2 a transfer that did not finish: its
// row says so at its end, which a narrow column may not show).

#include <QIcon>

namespace ZORASRV {

QIcon ConnImage(int index);
QIcon FileImage(int index);

}  // namespace ZORASRV
