/*
 * Stops the program when a row lands at another index than the one its page names it by.
 */
#include "admin/dialogs/setting_rows.h"

#include <QtGlobal>

namespace ZORASRV {

int RowAt(int row, int added) {
  if (added != row) qFatal("a settings row named %d was added as row %d", row, added);
  return added;
}

}  // namespace ZORASRV
