#pragma once

// A single-writer/multi-reader lock with writer preference and hand-over.
//
// Many threads may hold a read hold at once; the write hold is held alone.
// Once a writer waits, new readers queue behind it. When the lock becomes
// free, a waiting writer always goes first; when no writer waits, every
// reader that waited enters at once. The thread that frees the lock hands the
// hold to the waiter it picks before it wakes it, so a woken thread owns its
// hold and never competes for it again.
//
// The lock is not recursive. A thread holding a read hold must not ask for
// another (a writer that starts waiting in between would block both), and a
// thread holding the write hold asks for neither. Prefer the guards
// CReadLock and CWriteLock below, which pair each hold with exactly one
// Unlock on every path, exceptions included.
//
// Thread-safe. Not copyable or movable.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ZORAD {

class CRWLock {
 public:
  CRWLock() = default;
  ~CRWLock() = default;
  CRWLock(const CRWLock&) = delete;
  CRWLock& operator=(const CRWLock&) = delete;

  // Takes a read hold; waits while a writer holds the lock or waits for it.
  void LockRead();
  // Takes the write hold; waits while anyone holds the lock.
  void LockWrite();
  // Gives up the hold the calling thread has, read or write. Calling it
  // without a hold is a programming error.
  void Unlock();

  // A copy of the counters, for diagnostics and tests; stale as soon as it
  // is returned.
  struct Counters {
    int32_t waitingReaders = 0;
    int32_t waitingWriters = 0;
    // 0 free; n > 0: n readers hold the lock; -1: one writer holds it.
    int32_t active = 0;
  };
  Counters Snapshot() const;

 private:
  // Called with guard_ held, once the lock has just become free.
  void HandOverFreeLock();

  // Held only while counters change; waiting releases it.
  mutable std::mutex guard_;
  // Waiting readers and writers sleep on these two gates. A gate opens for a
  // waiter only when a releaser has already counted the waiter in.
  std::condition_variable readerGate_;
  std::condition_variable writerGate_;

  int32_t waitingReaders_ = 0;
  int32_t waitingWriters_ = 0;
  int32_t active_ = 0;

  // Hand-over counts. Readers that wait belong to the current batch; opening
  // the reader gate admits that whole batch and starts a new one, so a reader
  // arriving later can never take a hold handed to an earlier one. Writers
  // that wait draw tickets and are admitted one at a time in ticket order.
  uint64_t readerBatch_ = 0;
  uint64_t writerTickets_ = 0;
  uint64_t writersAdmitted_ = 0;
};

// Holds a read hold of |lock| for the guard's lifetime.
class CReadLock {
 public:
  explicit CReadLock(CRWLock& lock) : lock_(lock) { lock_.LockRead(); }
  ~CReadLock() { lock_.Unlock(); }
  CReadLock(const CReadLock&) = delete;
  CReadLock& operator=(const CReadLock&) = delete;

 private:
  CRWLock& lock_;
};

// Holds the write hold of |lock| for the guard's lifetime.
class CWriteLock {
 public:
  explicit CWriteLock(CRWLock& lock) : lock_(lock) { lock_.LockWrite(); }
  ~CWriteLock() { lock_.Unlock(); }
  CWriteLock(const CWriteLock&) = delete;
  CWriteLock& operator=(const CWriteLock&) = delete;

 private:
  CRWLock& lock_;
};

}  // namespace ZORAD
