#include "engine/config/rw_lock.h"

#include <cassert>

namespace ZORAD {

void CRWLock::LockRead() {
  std::unique_lock<std::mutex> lock(guard_);
  if (waiting_writers_ == 0 && active_ >= 0) {
    ++active_;
    return;
  }
  ++waiting_readers_;
  const uint64_t my_batch = reader_batch_;
  // The releaser has already counted this reader into active_.
  reader_gate_.wait(lock, [&] { return reader_batch_ != my_batch; });
}

void CRWLock::LockWrite() {
  std::unique_lock<std::mutex> lock(guard_);
  if (active_ == 0) {
    active_ = -1;
    return;
  }
  ++waiting_writers_;
  const uint64_t my_ticket = writer_tickets_++;
  // The releaser has already set active_ to -1 for this writer.
  writer_gate_.wait(lock, [&] { return writers_admitted_ > my_ticket; });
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
  if (waiting_writers_ > 0) {
    --waiting_writers_;
    active_ = -1;
    ++writers_admitted_;
    // Writers wait for their own ticket, so every sleeper must look.
    writer_gate_.notify_all();
  } else if (waiting_readers_ > 0) {
    active_ = waiting_readers_;
    waiting_readers_ = 0;
    ++reader_batch_;
    reader_gate_.notify_all();
  }
}

CRWLock::Counters CRWLock::Snapshot() const {
  std::lock_guard<std::mutex> lock(guard_);
  return Counters{waiting_readers_, waiting_writers_, active_};
}

}  // namespace ZORAD
