#pragma once

// CListingStream carries the text of one listing from the blocking pool,
// where it is made a piece at a time (listing_pump.h), to the connection
// that sends it (the data connection for LIST and NLST, the control
// connection for STAT), so that a big directory's first lines go out while
// its last ones are still being read from the disk.
//
// The builder appends pieces and ends with Finish (or Fail, when the text
// could not be completed); the reader takes what is waiting and, when
// nothing is, asks to be called once more is there.
//
// Back-pressure: at most about kMostWaitingBytes wait for the reader. Past
// that the builder asks to be called when there is room (AwaitRoom) and
// lets its thread go meanwhile: a slow client holds neither a pool thread
// nor more memory than that. A piece leaves the stream once the reader has
// taken it all and asks for more.
//
// When the reader goes away (Cancel), what waits is freed, Append answers
// false and AwaitRoom kGone, so that the builder stops reading a directory
// nobody will receive.
//
// Thread-safe; the callbacks are called outside the lock, on the thread that
// made them due (or on the caller of WhenReady).

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ZORAD {

class CListingStream {
 public:
  enum class State { kText, kWaiting, kEnded, kFailed };

  struct Piece {
    State state = State::kWaiting;
    const char* data = nullptr;  // with kText: |size| bytes
    size_t size = 0;
  };

  // Text that may wait for the reader before the builder waits for room:
  // two of the builder's pieces, so that one is being sent while the next
  // is ready.
  static constexpr size_t kMostWaitingBytes = 128 * 1024;

  // --- The builder's side ---------------------------------------------------

  // Adds |piece| (an empty one is ignored), whether or not there is room.
  // False when the reader has gone or the stream has ended: the builder
  // should stop.
  bool Append(std::string piece);
  // Everything has been appended. Later calls of Finish or Fail do nothing.
  void Finish();
  // The text could not be completed: the reader gets kFailed once it has
  // taken what was appended.
  void Fail();

  enum class Room {
    kNow,    // there is room: append
    kLater,  // |room| is called once when there is
    kGone,   // the reader has gone: stop
  };
  // Whether the builder may append now; on kLater |room| is kept and called
  // once when the reader has taken enough (from the reader's Take).
  Room AwaitRoom(std::function<void()> room);

  // --- The reader's side ----------------------------------------------------

  // Up to |most| bytes (|most| > 0) not yet taken, or the state that says
  // why there are none. The bytes stay valid until the next Take or Cancel.
  Piece Take(size_t most);
  // Calls |ready| once when Take would answer other than kWaiting: at once
  // (on this thread) when it already would, else from the builder's next
  // Append, Finish or Fail. A later call replaces an earlier waiting one.
  void WhenReady(std::function<void()> ready);
  // The reader has gone: what waits is freed, the builder's next Append
  // answers false, and the waiting callbacks are dropped unrun.
  void Cancel();

 private:
  bool HasNewsLocked() const;
  // Takes the waiting callback when there is news for it.
  std::function<void()> TakeReadyLocked();

  mutable std::mutex mutex_;
  std::deque<std::string> pieces_;  // the front one is being read
  size_t readOffset_ = 0;           // bytes of the front piece already taken
  size_t waiting_ = 0;              // bytes appended and not yet taken
  bool finished_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
  std::function<void()> ready_;
  std::function<void()> room_;
};

}  // namespace ZORAD
