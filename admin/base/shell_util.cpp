/*
 * Reports a fixed shell version of 6.0, encoded as 6 << 16.
 */
#include "admin/base/shell_util.h"

namespace ZORASRV {

uint32_t ShellVersion() { return 6u << 16; }

}  // namespace ZORASRV
