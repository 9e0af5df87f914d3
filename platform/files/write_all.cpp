/*
 * Writes a whole buffer, or a sequence of buffers, to a descriptor by calling write or writev
 * again until every byte is taken. EINTR is retried, and a call that takes nothing without an
 * error becomes EIO.
 */
#include "platform/files/write_all.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::files {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // write returning 0 on a non-empty buffer sets no errno, so EIO is set to keep the false
    // answer's errno meaningful.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WriteAllParts(int fd, std::span<const std::string_view> parts) {
  std::vector<iovec> batch;
  // writev takes at most IOV_MAX entries at a time, so the batch is refilled from |parts| as its
  // earlier entries are written.
  batch.reserve(std::min<size_t>(parts.size(), IOV_MAX));
  size_t next = 0;  // the first part not yet in the batch
  for (;;) {
    while (batch.size() < IOV_MAX && next < parts.size()) {
      const std::string_view part = parts[next++];
      // Empty parts never enter the batch, so a span of only empty parts writes nothing and
      // answers true.
      if (!part.empty()) batch.push_back({const_cast<char*>(part.data()), part.size()});
    }
    if (batch.empty()) return true;
    const ssize_t written = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    // After EINTR the batch is unchanged and is sent again whole.
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    // What was written leaves the batch: whole parts, then the start of the
    // next.
    size_t left = static_cast<size_t>(written);
    size_t done = 0;
    while (done < batch.size() && left >= batch[done].iov_len) left -= batch[done++].iov_len;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done));
    if (left > 0) {
      batch.front().iov_base = static_cast<char*>(batch.front().iov_base) + left;
      batch.front().iov_len -= left;
    }
  }
}

}  // namespace platform::files
