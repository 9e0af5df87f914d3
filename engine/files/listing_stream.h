#pragma once

// CListingStream carries the text of one listing from the thread that
// builds it (a blocking-pool lane) to the data connection that sends it, so
// that a big directory's first lines go out while its last ones are still
// being read from the disk.
//
// The builder appends pieces and ends with Finish (or Fail, when the text
// could not be completed); the reader takes what is waiting and, when
// nothing is, asks to be called once more is there. A piece never moves
// once appended, so what Take hands out stays valid for the stream's life.
//
// The builder never waits for the reader: a slow client must not hold a
// pool thread. The text is kept whole until the stream goes (it is the
// same memory a listing built in one go takes), and Text gives it to the
// listing cache once the listing is complete.
//
// When the reader goes away (Cancel), Append answers false so that the
// builder stops reading a directory nobody will receive.
//
// Thread-safe; the ready callback is called outside the lock, on the
// thread that made the text available (or on the caller of WhenReady).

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

  // --- The builder's side ---------------------------------------------------

  // Adds |piece| (an empty one is ignored). False when the reader has gone
  // or the stream has ended: the builder should stop.
  bool Append(std::string piece);
  // Everything has been appended. Later calls of Finish or Fail do nothing.
  void Finish();
  // The text could not be completed: the reader gets kFailed once it has
  // taken what was appended.
  void Fail();
  // The whole text appended so far, in one string.
  std::string Text() const;

  // --- The reader's side ----------------------------------------------------

  // Up to |most| bytes (|most| > 0) not yet taken, or the state that says
  // why there are none.
  Piece Take(size_t most);
  // Calls |ready| once when Take would answer other than kWaiting: at once
  // (on this thread) when it already would, else from the builder's next
  // Append, Finish or Fail. A later call replaces an earlier waiting one.
  void WhenReady(std::function<void()> ready);
  // The reader has gone: the builder's next Append answers false and a
  // waiting callback is dropped unrun.
  void Cancel();

 private:
  bool HasNewsLocked() const;
  // Takes the waiting callback when there is news for it.
  std::function<void()> TakeReadyLocked();

  mutable std::mutex mutex_;
  std::deque<std::string> pieces_;
  size_t readPiece_ = 0;   // the piece the reader is in
  size_t readOffset_ = 0;  // bytes of it already taken
  bool finished_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
  std::function<void()> ready_;
};

}  // namespace ZORAD
