#pragma once

// CLineAssembler cuts the byte stream of a control connection into command
// lines. A line ends only at CR LF; a bare CR or LF stays inside the line
// (the caller refuses it there). Bytes that arrive after a line stay queued
// for the next one, so pipelined commands run one after another.
//
// While a line is still empty, leading bytes of value 32 or less or 128 or
// more are dropped as they arrive: blanks, control characters and the Telnet
// interrupt sequence (IAC IP, IAC DM) that clients put before an urgent ABOR.
//
// A line is limited in length: counting its CR LF, a line may hold at most
// the limit's bytes. A line that is already longer before its end arrives is
// reported at once, so a peer can never make the queue grow past the limit.
//
// Not thread-safe: one connection's strand drives it.

#include <cstddef>
#include <string>
#include <string_view>

namespace ZORAD {

class CLineAssembler {
 public:
  enum class Result {
    kLine,      // |line| holds the next line, without its CR LF
    kNeedMore,  // no complete line is queued
    kTooLong,   // the next line exceeds the limit; the connection should end
  };

  // |maxLineBytes| counts the CR LF; at least 3.
  explicit CLineAssembler(size_t maxLineBytes);

  void SetLimit(size_t maxLineBytes);

  // Queues received bytes.
  void Feed(std::string_view bytes);

  // Takes the next complete line off the queue.
  Result TakeLine(std::string& line);

  // Drops everything queued (the connection switches protocol layers).
  void Clear();

  // True when bytes of an unfinished or unread line are queued.
  bool HasPendingForTesting() const { return start_ < buffer_.size(); }

 private:
  void SkipLeadingNoise();
  void Compact();

  size_t limit_;
  std::string buffer_;
  size_t start_ = 0;       // first byte of the line being assembled
  size_t scanned_ = 0;     // bytes from start_ already searched for CR LF
};

}  // namespace ZORAD
