/*
 * Sends systemd notification messages as single datagrams to the address in NOTIFY_SOCKET, which
 * is read again on every call. StartedBySystemd and Notify share the same check of that variable.
 */
#include "platform/service/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::service {
namespace {

const char* NotifySocketPath() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  // A path must start with '/' (a file) or '@' (an abstract name) and have at least one more
  // character.
  if (!path || (path[0] != '/' && path[0] != '@') || std::strlen(path) < 2) return nullptr;
  return path;
}

}  // namespace

bool StartedBySystemd() { return NotifySocketPath() != nullptr; }

bool Notify(std::string_view state) {
  const char* path = NotifySocketPath();
  if (!path) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(path);
  // A path that fills sun_path entirely is refused.
  if (len >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path, len);
  // The address length counts exactly len bytes and no terminator. For "@notify" it is
  // offsetof(sun_path) + 7, with the leading NUL marking an abstract name.
  if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract namespace
  socklen_t addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
  ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&addr), addr_len);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace platform::service
