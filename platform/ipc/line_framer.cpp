#include "platform/ipc/line_framer.h"

#include <algorithm>

namespace platform::ipc {

LineFramer::LineFramer(size_t maxLine) : maxLine_(maxLine) {}

void LineFramer::Append(std::string_view bytes) {
  Compact();
  buffer_.append(bytes);
}

LineFramer::Next LineFramer::Take(std::string& line) {
  line.clear();
  const size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    // One byte of slack for a "\r" whose "\n" is still to come.
    if (!skipping_ && scanned_ - start_ > maxLine_ + 1) {
      skipping_ = true;
      tooLongHead_.assign(buffer_, start_, kTooLongHeadBytes);
    }
    // An overlong line's bytes are of no use: let them go now.
    if (skipping_) start_ = scanned_;
    return Next::kNone;
  }
  size_t length = end - start_;
  if (length > 0 && buffer_[end - 1] == '\r') --length;
  const bool tooLong = skipping_ || length > maxLine_;
  if (tooLong && !skipping_) tooLongHead_.assign(buffer_, start_, std::min(length, kTooLongHeadBytes));
  skipping_ = false;
  if (tooLong) {
    start_ = scanned_ = end + 1;
    return Next::kTooLong;
  }
  if (length >= kHandOverBytes && 2 * length > buffer_.size() - start_) {
    HandOver(line, length, end);
  } else {
    line.assign(buffer_, start_, length);
    start_ = scanned_ = end + 1;
  }
  return Next::kLine;
}

void LineFramer::HandOver(std::string& line, size_t length, size_t end) {
  std::string rest(buffer_, end + 1);
  buffer_.resize(start_ + length);
  buffer_.erase(0, start_);
  line.swap(buffer_);
  buffer_.swap(rest);
  start_ = scanned_ = 0;
}

void LineFramer::Reset() {
  buffer_.clear();
  tooLongHead_.clear();
  start_ = scanned_ = 0;
  skipping_ = false;
}

void LineFramer::Compact() {
  // Moving the rest down only once at least half the buffer is spent keeps
  // the cost per byte constant.
  if (start_ == 0 || start_ < buffer_.size() / 2) return;
  buffer_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
}

}  // namespace platform::ipc
