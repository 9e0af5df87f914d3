/*
 * Gives a blocking line transport over a nonblocking Unix stream socket. Connect opens the socket
 * and resets the framer. WriteLine and ReadLine wait with poll against a deadline, and Fill drains
 * recv into the framer. A failed send, end of stream or read error closes the descriptor. ReadLine
 * then tells closed from timed out by whether fd_ is still open. Lines already framed are returned
 * before the socket is checked, so lines that arrived before the peer left still come out.
 */
#include "platform/ipc/line_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/text/told_words.h"

namespace platform::ipc {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already passed gives 0, so poll only checks and does not wait.
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll() for |events| until |deadline|; false on time-out or failure.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // An interrupted poll is retried with the time left recomputed from the deadline.
    if (errno != EINTR) return false;
  }
}

}  // namespace

LineSocket::LineSocket(size_t maxLine) : framer_(maxLine) {}

LineSocket::~LineSocket() { Close(); }

bool LineSocket::Connect(const std::string& path, std::string* error, int* errorCode) {
  Close();
  framer_.Reset();
  sockaddr_un address{};
  // sun_path must also hold the terminating NUL, so a path of exactly its size is refused.
  if (path.size() >= sizeof address.sun_path) {
    if (error) *error = text::Told(text::ToldWord::kSocketPathTooLong, {{"SOCKET", path}});
    if (errorCode) *errorCode = ENAMETOOLONG;
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved before close can change it.
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (error)
      *error = text::Told(text::ToldWord::kCannotConnect, {{"SOCKET", path}, {"REASON", std::strerror(code)}});
    if (errorCode) *errorCode = code;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  fd_ = fd;
  return true;
}

void LineSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineSocket::WriteLine(std::string_view line, int timeoutMs) {
  if (fd_ < 0) return false;
  std::string text(line);
  text += '\n';
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error rather than a SIGPIPE to the process.
    const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLOUT, deadline)) continue;
    // A time-out or failure closes the socket, so no later line can follow a half-sent one.
    Close();
    return false;
  }
  return true;
}

LineSocket::ReadResult LineSocket::ReadLine(std::string& line, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    switch (framer_.Take(line)) {
      case LineFramer::Next::kLine: return ReadResult::kLine;
      case LineFramer::Next::kTooLong: return ReadResult::kTooLong;
      case LineFramer::Next::kNone: break;
    }
    if (fd_ < 0) return ReadResult::kClosed;
    const int left = MillisecondsLeft(deadline);
    if (!Fill(left)) return fd_ < 0 ? ReadResult::kClosed : ReadResult::kTimeout;
  }
}

bool LineSocket::Fill(int timeoutMs) {
  char buffer[65536];
  bool got = false;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      framer_.Append(std::string_view(buffer, static_cast<size_t>(n)));
      got = true;
      continue;
    }
    // End of stream closes the socket but still reports bytes read in this call. ReadLine frames
    // them before it returns kClosed.
    if (n == 0) {
      Close();
      return got;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Close();
      return got;
    }
    if (got) return true;
    // Nothing yet: wait once, then read what came.
    if (timeoutMs <= 0 || !WaitFor(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs))) return false;
    // After one wait, the next EAGAIN returns false, so a call waits at most once.
    timeoutMs = 0;
  }
}

}  // namespace platform::ipc
