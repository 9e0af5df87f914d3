#include "engine/base/timer_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/base/log_writer.h"

namespace ZORAD {

namespace {

using Milliseconds = std::chrono::milliseconds;

// A timer callback is the last frame before the io_context; an exception
// leaving it would end the thread that runs the context.
void RunGuarded(const TimerCallback& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    ErrorLogFormat("Exception: timer callback: %s", e.what());
  } catch (...) {
    ErrorLogLine("Exception: timer callback");
  }
}

}  // namespace

// Everything the completion handlers touch. The handlers hold it by
// shared_ptr, so a handler that completes after the queue has gone finds an
// empty table instead of freed memory.
struct CTimerQueue::Core {
  struct Timer {
    explicit Timer(asio::io_context& io) : clock(io) {}
    asio::steady_timer clock;
    TimerCallback callback;
    Milliseconds period{0};
    // Set by Remove: the callback never starts again.
    bool removed = false;
    // The callback runs now, on thread |runner|. A running timer stays in the
    // table until its callback has returned, so its handler can use it.
    bool running = false;
    std::thread::id runner;
  };

  // Guards the table and every Timer in it, the asio timer objects included.
  std::mutex mutex;
  // Signalled whenever a callback returns.
  std::condition_variable callback_returned;
  std::unordered_map<TimerHandle, std::unique_ptr<Timer>> timers;
  TimerHandle lastHandle = kNoTimer;

  // Starts the wait for |timer|'s next expiry. Called with |mutex| held.
  static void Arm(const std::shared_ptr<Core>& core, TimerHandle handle, Timer& timer) {
    timer.clock.async_wait(
        [core, handle](const asio::error_code&) { Fire(core, handle); });
  }

  // Completion handler of every wait, cancelled or not: the table decides.
  static void Fire(const std::shared_ptr<Core>& core, TimerHandle handle) {
    std::unique_lock<std::mutex> lock(core->mutex);
    auto found = core->timers.find(handle);
    if (found == core->timers.end() || found->second->removed) return;
    Timer& timer = *found->second;
    timer.running = true;
    timer.runner = std::this_thread::get_id();
    lock.unlock();

    RunGuarded(timer.callback);

    lock.lock();
    timer.running = false;
    timer.runner = std::thread::id();
    if (timer.removed || timer.period == Milliseconds::zero()) {
      core->timers.erase(handle);
    } else {
      // From the planned expiry, so the period does not drift; never in the
      // past, so a late run does not make runs bunch up.
      const auto next = timer.clock.expiry() + timer.period;
      timer.clock.expires_at(std::max(next, asio::steady_timer::clock_type::now()));
      Arm(core, handle, timer);
    }
    core->callback_returned.notify_all();
  }
};

CTimerQueue::CTimerQueue(asio::io_context& io) : io_(io), core_(std::make_shared<Core>()) {}

CTimerQueue::~CTimerQueue() {
  std::unique_lock<std::mutex> lock(core_->mutex);
  auto& timers = core_->timers;
  for (auto it = timers.begin(); it != timers.end();) {
    it->second->removed = true;
    // Destroying an asio timer cancels its wait; the handler then finds
    // nothing. A running timer is erased by its own handler.
    it = it->second->running ? std::next(it) : timers.erase(it);
  }
  const auto self = std::this_thread::get_id();
  core_->callback_returned.wait(lock, [&] {
    return std::all_of(timers.begin(), timers.end(),
                       [&](const auto& entry) { return entry.second->runner == self; });
  });
}

TimerHandle CTimerQueue::AddOneShot(uint32_t due_ms, TimerCallback callback) {
  return Add(due_ms, 0, std::move(callback));
}

TimerHandle CTimerQueue::AddPeriodic(uint32_t due_ms, uint32_t period_ms,
                                     TimerCallback callback) {
  return Add(due_ms, period_ms, std::move(callback));
}

TimerHandle CTimerQueue::Add(uint32_t due_ms, uint32_t period_ms, TimerCallback callback) {
  if (!callback) return kNoTimer;
  auto timer = std::make_unique<Core::Timer>(io_);
  timer->callback = std::move(callback);
  timer->period = Milliseconds(period_ms);

  std::lock_guard<std::mutex> lock(core_->mutex);
  const TimerHandle handle = ++core_->lastHandle;
  timer->clock.expires_after(Milliseconds(due_ms));
  Core::Arm(core_, handle, *timer);
  core_->timers.emplace(handle, std::move(timer));
  return handle;
}

bool CTimerQueue::Remove(TimerHandle handle, Wait wait) {
  std::unique_lock<std::mutex> lock(core_->mutex);
  auto found = core_->timers.find(handle);
  if (found == core_->timers.end()) return false;
  Core::Timer& timer = *found->second;
  const bool was_live = !timer.removed;
  timer.removed = true;
  if (!timer.running) {
    core_->timers.erase(found);
    return was_live;
  }
  // Waiting for our own callback would never end.
  if (wait == Wait::kNoWait || timer.runner == std::this_thread::get_id()) return was_live;
  core_->callback_returned.wait(lock, [&] { return !core_->timers.contains(handle); });
  return was_live;
}

namespace {
std::atomic<CTimerQueue*> g_timerQueue{nullptr};
}  // namespace

void CreateTimerQueueHolder(asio::io_context& io) {
  if (g_timerQueue.load() != nullptr) return;
  auto* queue = new CTimerQueue(io);
  CTimerQueue* expected = nullptr;
  if (!g_timerQueue.compare_exchange_strong(expected, queue)) delete queue;
}

void DeleteTimerQueueHolder() { delete g_timerQueue.exchange(nullptr); }

CTimerQueue* GetTimerQueue() { return g_timerQueue.load(); }

}  // namespace ZORAD
