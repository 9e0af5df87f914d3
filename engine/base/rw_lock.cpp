#include "engine/base/rw_lock.h"

#include <cassert>

namespace ZORAD {

void CRWLock::LockRead() {
  std::unique_lock<std::mutex> lock(guard_);
  if (waitingWriters_ == 0 && active_ >= 0) {
    ++active_;
    return;
  }
  ++waitingReaders_;
  const uint64_t my_batch = readerBatch_;
  // The releaser has already counted this reader into active_.
  readerGate_.wait(lock, [&] { return readerBatch_ != my_batch; });
}

void CRWLock::LockWrite() {
  std::unique_lock<std::mutex> lock(guard_);
  if (active_ == 0) {
    active_ = -1;
    return;
  }
  ++waitingWriters_;
  const uint64_t my_ticket = writerTickets_++;
  // The releaser has already set active_ to -1 for this writer.
  writerGate_.wait(lock, [&] { return writersAdmitted_ > my_ticket; });
}

void CRWLock::Unlock() {
  std::lock_guard<std::mutex> lock(guard_);
  assert(active_ != 0 && "Unlock without a hold");
  if (active_ > 0) {
    --active_;
  } else if (active_ == -1) {
    active_ = 0;
  }
  if (active_ == 0) HandOverFreeLock();
}

void CRWLock::HandOverFreeLock() {
  // The gates are signalled before the guard is left: a woken thread may
  // unlock and let the owner destroy this object at once, so nothing here may
  // touch a member after the guard is released.
  if (waitingWriters_ > 0) {
    --waitingWriters_;
    active_ = -1;
    ++writersAdmitted_;
    // Writers wait for their own ticket, so every sleeper must look.
    writerGate_.notify_all();
  } else if (waitingReaders_ > 0) {
    active_ = waitingReaders_;
    waitingReaders_ = 0;
    ++readerBatch_;
    readerGate_.notify_all();
  }
}

CRWLock::Counters CRWLock::Snapshot() const {
  std::lock_guard<std::mutex> lock(guard_);
  return Counters{waitingReaders_, waitingWriters_, active_};
}

}  // namespace ZORAD
