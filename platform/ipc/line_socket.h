#pragma once

// LineSocket: the client's end of the automation socket as a blocking line
// transport with time limits, for a program that has no I/O loop of its own
// to lend (the administration program calls from its GUI thread). Lines are
// framed by LineFramer, so a line longer than the cap is skipped and
// reported, never held.
//
// Not thread-safe: one thread uses it.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ipc/line_framer.h"

namespace platform::ipc {

class LineSocket {
 public:
  static constexpr size_t kDefaultMaxLine = kMaxAutomationLine;

  enum class ReadResult { kLine, kTooLong, kTimeout, kClosed };

  explicit LineSocket(size_t maxLine = kDefaultMaxLine);
  ~LineSocket();
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Connects to the Unix socket at |path|. False with |error| set, and
  // |errorCode| (when given) the errno: ENOENT or ECONNREFUSED mean that
  // nobody listens there.
  bool Connect(const std::string& path, std::string* error = nullptr, int* errorCode = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, for a read notifier; -1 when closed.
  int Handle() const { return fd_; }

  // Sends |line| and its "\n" within |timeoutMs|. False (and closed) when
  // the peer is gone or does not take it in time.
  bool WriteLine(std::string_view line, int timeoutMs);
  // The next line (without its line end) within |timeoutMs| (0: only what
  // has arrived already). kClosed when the peer has gone (the socket is
  // then closed).
  ReadResult ReadLine(std::string& line, int timeoutMs);
  // Whether a complete line may be waiting in the buffer (cheap; no system
  // call).
  bool HasBuffered() const { return framer_.Buffered() > 0; }

 private:
  // Reads what has arrived, waiting up to |timeoutMs|. False when the peer
  // has gone.
  bool Fill(int timeoutMs);

  int fd_ = -1;
  LineFramer framer_;
};

}  // namespace platform::ipc
