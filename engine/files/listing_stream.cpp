/*
 * A mutex guards a queue of pieces, the read offset into the front one and the count of bytes
 * still waiting. Each side leaves at most one callback for the other: ready_ for the reader, room_
 * for the builder. A callback is taken out under the lock and run after it is released, so it may
 * call into the stream again. Finish or Fail sets finished_ once; Cancel sets cancelled_.
 */
#include "engine/files/listing_stream.h"

#include <algorithm>
#include <utility>

#include "platform/process/memory_shortage.h"

namespace ZORAD {
namespace {

// The reader waits for this call, and making it allocates (a post to its
// strand): a moment's shortage of memory must not leave it waiting for
// ever.
void Tell(const std::function<void()>& ready) {
  if (ready) platform::process::RunDespiteMemoryShortage(ready);
}

}  // namespace

bool CListingStream::Append(std::string piece) {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (cancelled_ || finished_) return false;
    // Take thus never hands out a kText piece of zero bytes.
    if (piece.empty()) return true;
    waiting_ += piece.size();
    pieces_.push_back(std::move(piece));
    ready = TakeReadyLocked();
  }
  Tell(ready);
  return true;
}

void CListingStream::Finish() {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The first of Finish and Fail decides how the stream ends.
    if (finished_) return;
    finished_ = true;
    ready = TakeReadyLocked();
  }
  Tell(ready);
}

void CListingStream::Fail() {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A stream that already finished is not turned into a failed one.
    if (finished_) return;
    finished_ = true;
    failed_ = true;
    ready = TakeReadyLocked();
  }
  Tell(ready);
}

CListingStream::Room CListingStream::AwaitRoom(std::function<void()> room) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (cancelled_ || finished_) return Room::kGone;
  // With 100 KiB waiting this answers kNow, and a piece of 64 KiB then brings it to 164 KiB: the
  // bound is approximate.
  if (waiting_ < kMostWaitingBytes) return Room::kNow;
  room_ = std::move(room);
  return Room::kLater;
}

CListingStream::Piece CListingStream::Take(size_t most) {
  std::function<void()> room;
  Piece taken;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // What was handed out before is no longer in use.
    while (!pieces_.empty() && readOffset_ == pieces_.front().size()) {
      pieces_.pop_front();
      readOffset_ = 0;
    }
    if (!pieces_.empty()) {
      const std::string& piece = pieces_.front();
      // One Take returns bytes from one piece at most.
      taken = Piece{State::kText, piece.data() + readOffset_, std::min(most, piece.size() - readOffset_)};
      readOffset_ += taken.size;
      waiting_ -= taken.size;
      // Taken only once waiting drops under the bound, and at most once per AwaitRoom.
      if (room_ && waiting_ < kMostWaitingBytes) room.swap(room_);
    } else if (finished_) {
      // Nothing left and nothing coming: kEnded or kFailed; otherwise the default kWaiting.
      taken.state = failed_ ? State::kFailed : State::kEnded;
    }
  }
  if (room) room();
  return taken;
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
  Tell(ready);
}

void CListingStream::Cancel() {
  // Destroyed outside the lock: a callback may hold the last reference to
  // its reader or builder.
  std::function<void()> ready;
  std::function<void()> room;
  std::deque<std::string> pieces;
  // Declared after the locals, the lock is released before they are destroyed.
  std::lock_guard<std::mutex> hold(mutex_);
  cancelled_ = true;
  ready.swap(ready_);
  room.swap(room_);
  pieces.swap(pieces_);
  readOffset_ = 0;
  waiting_ = 0;
}

bool CListingStream::HasNewsLocked() const {
  // News is a finish, untaken bytes in the front piece, or a piece behind a front one read to its
  // end.
  return finished_ || (!pieces_.empty() && readOffset_ < pieces_.front().size()) || pieces_.size() > 1;
}

std::function<void()> CListingStream::TakeReadyLocked() {
  std::function<void()> ready;
  if (HasNewsLocked()) ready.swap(ready_);
  return ready;
}

}  // namespace ZORAD
