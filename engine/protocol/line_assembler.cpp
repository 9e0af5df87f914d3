#include "engine/protocol/line_assembler.h"

#include <algorithm>

namespace ZORAD {

namespace {

constexpr size_t kSmallestLimit = 3;  // one byte and CR LF

bool IsLeadingNoise(unsigned char byte) { return byte <= 32 || byte >= 128; }

}  // namespace

CLineAssembler::CLineAssembler(size_t maxLineBytes) : limit_(std::max(maxLineBytes, kSmallestLimit)) {}

void CLineAssembler::SetLimit(size_t maxLineBytes) { limit_ = std::max(maxLineBytes, kSmallestLimit); }

void CLineAssembler::Feed(std::string_view bytes) { buffer_.append(bytes); }

void CLineAssembler::Clear() {
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
}

void CLineAssembler::SkipLeadingNoise() {
  if (scanned_ != 0) return;  // the line has begun
  while (start_ < buffer_.size() && IsLeadingNoise(static_cast<unsigned char>(buffer_[start_]))) ++start_;
}

void CLineAssembler::Compact() {
  if (start_ == 0) return;
  // Moving the rest down keeps the buffer as small as the longest line; it
  // happens at most once per line, so pipelined input stays linear.
  buffer_.erase(0, start_);
  start_ = 0;
}

CLineAssembler::Result CLineAssembler::TakeLine(std::string& line) {
  SkipLeadingNoise();
  const std::string_view pending(buffer_.data() + start_, buffer_.size() - start_);
  // A CR at the end of the scanned part may pair with an LF that came later.
  const size_t from = scanned_ == 0 ? 0 : scanned_ - 1;
  const size_t crlf = pending.find("\r\n", from);
  if (crlf == std::string_view::npos) {
    scanned_ = pending.size();
    // The shortest end still possible: LF after a final CR, else CR LF.
    const size_t shortest = pending.size() + (!pending.empty() && pending.back() == '\r' ? 1 : 2);
    if (shortest > limit_) return Result::kTooLong;
    Compact();
    return Result::kNeedMore;
  }
  if (crlf + 2 > limit_) return Result::kTooLong;
  line.assign(pending.substr(0, crlf));
  start_ += crlf + 2;
  scanned_ = 0;
  if (start_ == buffer_.size()) Clear();
  return Result::kLine;
}

}  // namespace ZORAD
