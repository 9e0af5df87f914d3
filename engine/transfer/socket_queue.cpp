/*
 * Asks the kernel, by SIOCOUTQ, how many bytes a socket still holds.
 */
#include "engine/transfer/socket_queue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace ZORAD {

uint64_t SocketQueuedBytes(int fd) {
  int queued = 0;
  // A negative descriptor, failed ioctl or negative count reads as 0.
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<uint64_t>(queued);
}

}  // namespace ZORAD
