/*
 * Implements the per-listener queue around a State held by shared_ptr, with one copy owned by the
 * queue and one by the delivery thread, so a detached thread keeps the state and the listener
 * alive until it returns. Push appends under the state's mutex and signals wake. Deliver takes one
 * event at a time under the lock, then calls the listener with the lock released while delivering
 * is set. After each round it clears delivering and signals idle, which Drain waits on. A throwing
 * listener sets failed and empties the queue, and the destructor sets closed and then joins or
 * detaches the thread according to delivering.
 */
#include "engine/session/listener_queue.h"

#include <optional>
#include <utility>

#include "platform/ipc/event_writer.h"
#include "platform/process/stop_signals.h"

namespace ZORAD {

namespace {

bool IsLogLine(const CServerLogEvent& event) {
  return event.kind() == CServerLogEvent::Kind::kClientCmd || event.kind() == CServerLogEvent::Kind::kServerReply;
}

}  // namespace

// listener_ takes the raw pointer in the initializer, before the body moves the shared pointer
// into the state; the thread starts last, once capacity and period are set.
CListenerQueue::CListenerQueue(std::shared_ptr<IServerLogListener> listener, size_t capacity,
                               std::chrono::milliseconds tellPeriod)
    : listener_(listener.get()), state_(std::make_shared<State>()) {
  state_->capacity = capacity;
  state_->tellPeriod = tellPeriod;
  state_->listener = std::move(listener);
  thread_ = std::thread(&CListenerQueue::Deliver, state_);
}

CListenerQueue::~CListenerQueue() {
  std::deque<CServerLogEvent> discarded;
  bool stuck;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->closed = true;
    discarded.swap(state_->events);
    // This is read under the lock Deliver sets it under, so a thread seen as not delivering is
    // waiting or about to wait, will see closed, and will return.
    stuck = state_->delivering;
  }
  state_->wake.notify_all();
  if (stuck) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

CListenerQueue::PushResult CListenerQueue::Push(CServerLogEvent event) {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->failed) return PushResult::kFailed;
    const size_t queued = state_->events.size();
    // With a capacity of 100, a log line is skipped once 50 events are queued, while other events
    // are refused only at 100.
    if (IsLogLine(event) && queued >= state_->capacity / 2) {
      ++state_->skippedLogLines;
      return PushResult::kSkipped;
    }
    if (queued >= state_->capacity) return PushResult::kFull;
    // The notice goes in only when both it and the event fit; otherwise the count stays pending
    // for a later push or for the delivery thread.
    if (state_->skippedLogLines != 0 && queued + 2 <= state_->capacity)
      state_->events.push_back(TakeSkippedNotice(*state_));
    state_->events.push_back(std::move(event));
  }
  state_->wake.notify_one();
  return PushResult::kQueued;
}

bool CListenerQueue::Drain(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(state_->mutex);
  return state_->idle.wait_for(hold, limit, [&] {
    return state_->failed || state_->closed || (state_->events.empty() && !state_->delivering);
  });
}

size_t CListenerQueue::capacity() const { return state_->capacity; }

CServerLogEvent CListenerQueue::TakeSkippedNotice(State& state) {
  const uint64_t count = std::exchange(state.skippedLogLines, 0);
  return CServerLogEvent::SysMessage(platform::ipc::kSkippedNoticeLevel, platform::ipc::SkippedLogLinesNotice(count));
}

void CListenerQueue::Deliver(std::shared_ptr<State> state) {
  platform::process::BlockStopSignals();
  using Clock = std::chrono::steady_clock;
  Clock::time_point tellDue = Clock::now() + state->tellPeriod;
  for (;;) {
    std::optional<CServerLogEvent> event;
    bool tell = false;
    uint64_t untold = 0;
    {
      std::unique_lock<std::mutex> hold(state->mutex);
      // The thread wakes for an event, for closing, or at the tell deadline; closed is checked
      // first, so nothing still queued is delivered after it.
      state->wake.wait_until(hold, tellDue, [&] { return state->closed || !state->events.empty(); });
      if (state->closed) return;
      if (!state->events.empty()) {
        event.emplace(std::move(state->events.front()));
        state->events.pop_front();
      }
      if (Clock::now() >= tellDue) {
        tell = true;
        tellDue = Clock::now() + state->tellPeriod;
        // Skipped while the queue was full, and no event came since to
        // carry the notice: it goes alone.
        if (!event) untold = std::exchange(state->skippedLogLines, 0);
      }
      // This is set before the lock is released, so the destructor counts a thread about to call
      // the listener as stuck and does not join it.
      state->delivering = true;
    }
    bool delivered = true;
    try {
      if (event) event->DeliverTo(*state->listener);
      if (untold != 0) {
        CServerLogEvent::SysMessage(platform::ipc::kSkippedNoticeLevel, platform::ipc::SkippedLogLinesNotice(untold))
            .DeliverTo(*state->listener);
      }
      if (tell) state->listener->TellSkipped();
    } catch (...) {
      // Any exception from the event, the skip notice or TellSkipped counts as a failure.
      delivered = false;
    }
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      state->delivering = false;
      if (!delivered) {
        // Once the queue has failed, every later Push answers kFailed and Drain stops waiting.
        state->failed = true;
        state->events.clear();
      }
    }
    state->idle.notify_all();
    if (!delivered) return;
  }
}

}  // namespace ZORAD
