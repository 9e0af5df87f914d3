#pragma once

// CListenerQueue: one listener of the log hub, with its bounded queue of
// events and the thread that hands them over. The hub pushes under its own
// lock and never waits: a push only appends to the queue. The delivery
// thread calls the listener with no engine lock held, one event at a time,
// in the order pushed. So a slow listener slows nobody but itself, and a
// listener that blocks forever only fills its own queue.
//
// Log lines (ClientCmd, ServerReply) are skipped, not queued, while the
// queue is half full: a delivery thread starved of the processor (a loaded
// machine, a flood of commands) costs the listener log lines, not its
// place. The next event that finds room is preceded by a SysMessage saying
// how many were skipped, as the automation connection says it; when none
// comes, the delivery thread tells them itself once the queue is empty
// and the tell period has passed. Every tell period (a few seconds) the
// thread also lets the listener tell what it skipped itself
// (IServerLogListener::TellSkipped), whether events come or not: every
// skip is told within a minute.
//
// A listener that throws is marked failed: its queue is emptied, its thread
// ends, and every later push answers kFailed. A queue full of state events
// answers kFull. Either way the hub drops the listener.
//
// One thread per listener: listeners are the attached administration
// programs, a handful at most, and a thread of its own is what keeps one
// that hangs from holding up the others.
//
// Drain lets the thread hand over what is queued, for a bounded time: a
// listener that asks to stop is sent what it was told of before it asked.
//
// Destroying the queue discards what is still queued. It waits for its
// thread only when that thread is not inside a delivery; a thread stuck in a
// listener is left to end on its own once the listener returns (it keeps the
// listener alive until then).
//
// Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/session/server_log_event.h"
#include "engine/session/server_log_listener.h"

namespace ZORAD {

class CListenerQueue {
 public:
  enum class PushResult { kQueued, kSkipped, kFull, kFailed };

  static constexpr std::chrono::milliseconds kTellPeriod{5000};

  // Starts the delivery thread; throws std::system_error when it cannot.
  // |tellPeriod|: how often skips are told (tests shorten it).
  CListenerQueue(std::shared_ptr<IServerLogListener> listener, size_t capacity,
                 std::chrono::milliseconds tellPeriod = kTellPeriod);
  ~CListenerQueue();
  CListenerQueue(const CListenerQueue&) = delete;
  CListenerQueue& operator=(const CListenerQueue&) = delete;

  PushResult Push(CServerLogEvent event);
  // Waits until every event queued so far was handed over (or the listener
  // failed), for up to |limit|. True when nothing is left.
  bool Drain(std::chrono::milliseconds limit);

  IServerLogListener* listener() const { return listener_; }
  size_t capacity() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;  // after each delivery
    std::deque<CServerLogEvent> events;
    size_t capacity = 0;
    std::chrono::milliseconds tellPeriod = kTellPeriod;
    uint64_t skippedLogLines = 0;
    bool closed = false;
    bool failed = false;
    bool delivering = false;
    std::shared_ptr<IServerLogListener> listener;
  };

  static void Deliver(std::shared_ptr<State> state);
  // Under the state's lock: the notice of the log lines skipped, taken.
  static CServerLogEvent TakeSkippedNotice(State& state);

  IServerLogListener* listener_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace ZORAD
