#include "engine/files/listing_stream.h"

#include <algorithm>
#include <utility>

namespace ZORAD {

bool CListingStream::Append(std::string piece) {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (cancelled_ || finished_) return false;
    if (piece.empty()) return true;
    pieces_.push_back(std::move(piece));
    ready = TakeReadyLocked();
  }
  if (ready) ready();
  return true;
}

void CListingStream::Finish() {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (finished_) return;
    finished_ = true;
    ready = TakeReadyLocked();
  }
  if (ready) ready();
}

void CListingStream::Fail() {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (finished_) return;
    finished_ = true;
    failed_ = true;
    ready = TakeReadyLocked();
  }
  if (ready) ready();
}

std::string CListingStream::Text() const {
  std::lock_guard<std::mutex> hold(mutex_);
  size_t size = 0;
  for (const std::string& piece : pieces_) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

CListingStream::Piece CListingStream::Take(size_t most) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (readPiece_ < pieces_.size()) {
    const std::string& piece = pieces_[readPiece_];
    Piece taken{State::kText, piece.data() + readOffset_, std::min(most, piece.size() - readOffset_)};
    readOffset_ += taken.size;
    if (readOffset_ == piece.size()) {
      ++readPiece_;
      readOffset_ = 0;
    }
    return taken;
  }
  if (!finished_) return Piece{};
  return Piece{failed_ ? State::kFailed : State::kEnded, nullptr, 0};
}

void CListingStream::WhenReady(std::function<void()> ready) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (cancelled_) return;
    if (!HasNewsLocked()) {
      ready_ = std::move(ready);
      return;
    }
  }
  ready();
}

void CListingStream::Cancel() {
  // Destroyed outside the lock: the callback may hold the last reference
  // to its reader.
  std::function<void()> dropped;
  std::lock_guard<std::mutex> hold(mutex_);
  cancelled_ = true;
  dropped.swap(ready_);
}

bool CListingStream::HasNewsLocked() const { return finished_ || readPiece_ < pieces_.size(); }

std::function<void()> CListingStream::TakeReadyLocked() {
  std::function<void()> ready;
  if (HasNewsLocked()) ready.swap(ready_);
  return ready;
}

}  // namespace ZORAD
