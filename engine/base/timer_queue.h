#pragma once

// The engine's timers: login, idle and session timers of control connections,
// connect/accept and throttle timers of data connections, and the periodic
// statistics save. All of them run on one CTimerQueue, whose callbacks run on
// the thread of the io_context it is given (the engine's first I/O context,
// io_pool.h), concurrently with the handlers of the other I/O threads (never
// two runs of the same timer at once).
//
// A timer is named by the handle that AddOneShot or AddPeriodic returns.
// Owners keep it in a field and set the field to kNoTimer when they remove the
// timer. Handles are never reused, so removing a timer that has already gone
// (a one-shot that fired, a handle removed twice) is harmless.
//
// Removal without waiting may return while the callback is still running, so
// callbacks re-check the state of their object under its lock before acting.
//
// Thread-safe.

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/base/object.h"

namespace ZORAD {

using TimerHandle = uint64_t;
inline constexpr TimerHandle kNoTimer = 0;

// Runs on an io_context thread. Owners capture what they need (a shared_ptr
// to themselves keeps them alive while the timer exists). An exception that
// escapes it is caught and written to the error log.
using TimerCallback = std::function<void()>;

class CTimerQueue : public CObject {
 public:
  // Timers run on |io|, which must outlive the queue and be run by at least
  // one thread for callbacks to happen.
  explicit CTimerQueue(asio::io_context& io);
  // Cancels every timer and returns only after every running callback has
  // returned (except a callback of the calling thread itself, which finishes
  // after the queue is gone without touching it).
  ~CTimerQueue() override;
  CTimerQueue(const CTimerQueue&) = delete;
  CTimerQueue& operator=(const CTimerQueue&) = delete;

  // |callback| runs once, |due_ms| milliseconds from now. Returns kNoTimer
  // when |callback| is empty.
  TimerHandle AddOneShot(uint32_t due_ms, TimerCallback callback);
  // |callback| runs |due_ms| from now and then every |period_ms| (a period of
  // 0 makes it a one-shot). A run that is late does not make later runs
  // bunch up. Returns kNoTimer when |callback| is empty.
  TimerHandle AddPeriodic(uint32_t due_ms, uint32_t period_ms, TimerCallback callback);

  enum class Wait {
    // Return at once, even while the callback runs on another thread.
    kNoWait,
    // Return after a running callback has finished. Called from inside the
    // timer's own callback it returns at once instead of deadlocking. It
    // blocks the calling thread, so I/O handlers do not use it.
    kForCallback,
  };
  // After Remove returns the callback is never started again. Returns false
  // when |timer| names no existing timer.
  bool Remove(TimerHandle timer, Wait wait);

 private:
  struct Core;
  TimerHandle Add(uint32_t due_ms, uint32_t period_ms, TimerCallback callback);

  asio::io_context& io_;
  // Shared with pending completion handlers, which may outlive the queue.
  std::shared_ptr<Core> core_;
};

// The engine's one queue, from start-up to shut-down. Create does nothing
// when the queue exists already; Delete waits as the destructor does.
void CreateTimerQueueHolder(asio::io_context& io);
void DeleteTimerQueueHolder();
// The global queue, or nullptr before Create and after Delete.
CTimerQueue* GetTimerQueue();

}  // namespace ZORAD
