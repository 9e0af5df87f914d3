/*
 * Applies the engine's process-wide start-up settings: the open-descriptor soft limit, when the
 * allocator returns freed memory, and the umask.
 */
#include "engine/host/process_limits.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace ZORAD {

unsigned long RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // When the raise is refused, limit keeps its old soft value, so the return reports the limit
    // actually in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<unsigned long>(limit.rlim_cur);
}

void KeepFreedMemoryForReuse() {
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

mode_t RestrictCreatedFileModes() { return ::umask(kEngineUmask); }

}  // namespace ZORAD
