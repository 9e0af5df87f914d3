#include "admin/base/exception_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "admin/base/app_folders.h"

namespace ZORASRV {
namespace {

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S ", &local);
  return std::string(buffer, length);
}

}  // namespace

std::string ExceptionLogPath() { return HomePath("appexception.log"); }

void LogException(const std::exception& error) noexcept {
  try {
    EnsureHomeFolder();
    // One write of the whole line, so that a line is never split by another
    // writer of the same file.
    std::string line = LocalTimeStamp() + error.what() + "\r\n";
    int fd = open(ExceptionLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
  } catch (...) {
    // Out of memory while composing the line: nothing to report it to.
  }
}

}  // namespace ZORASRV
