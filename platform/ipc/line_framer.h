#pragma once

// LineFramer cuts a byte stream into "\n"-ended lines with a cap on the
// length of one line, for both ends of the automation socket. A line longer
// than the cap is not kept: its bytes are skipped up to its "\n", and it is
// reported once as too long, so a peer can neither make the reader hold
// unbounded memory nor break the framing of the lines that follow. A "\r"
// before the "\n" is dropped.
//
// Work is linear in the bytes appended: every byte is looked at once, and
// taken lines leave the buffer in amortised constant time.
//
// Not thread-safe: one reader owns it.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ipc {

// The longest line either end of the automation socket takes.
inline constexpr size_t kMaxAutomationLine = size_t{256} << 20;

class LineFramer {
 public:
  enum class Next { kNone, kLine, kTooLong };

  // How much of a line that was too long is kept: enough for the start of
  // a request ({"id":N,...), so that its refusal can name it.
  static constexpr size_t kTooLongHeadBytes = 64;

  // |maxLine|: the longest line kept, without its line end.
  explicit LineFramer(size_t maxLine);

  void Append(std::string_view bytes);
  // kLine with |line| set to the next complete line; kTooLong for a line
  // that passed the cap (|line| cleared); kNone when no complete line is
  // waiting.
  Next Take(std::string& line);

  // The first bytes (at most kTooLongHeadBytes) of the last line Take
  // reported too long.
  const std::string& TooLongHead() const { return tooLongHead_; }

  // Forgets every byte held (a new connection).
  void Reset();

  // Bytes held for the line still incomplete (and taken lines not yet
  // compacted away).
  size_t Buffered() const { return buffer_.size() - start_; }
  // The room the framer keeps for its bytes.
  size_t HeldForTesting() const { return buffer_.capacity(); }

 private:
  // A line this long that is most of what is held leaves with the buffer
  // itself (HandOver): a message of megabytes is neither copied nor its
  // room kept once taken.
  static constexpr size_t kHandOverBytes = 64 * 1024;

  void Compact();
  // Gives |line| the buffer holding the line of |length| bytes that ends
  // at |end|, and keeps only what follows it.
  void HandOver(std::string& line, size_t length, size_t end);

  const size_t maxLine_;
  std::string buffer_;
  size_t start_ = 0;    // first byte of the current line
  size_t scanned_ = 0;  // bytes before this have been searched for '\n'
  bool skipping_ = false;
  std::string tooLongHead_;
};

}  // namespace platform::ipc
