/*
 * Worker threads share one deque of jobs, guarded by mutex_ and signalled through wake_. Post
 * appends a job; each worker takes from the front and runs it outside the lock. Join sets
 * joining_, and workers leave once the queue is empty. A process-wide pool sits behind an atomic
 * pointer.
 */
#include "engine/server/blocking_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "engine/server/log_writer.h"
#include "platform/process/stop_signals.h"

namespace ZORAD {

CBlockingPool::CBlockingPool(unsigned threads) {
  // A request for zero threads becomes one, so a queued job always has a worker.
  const unsigned count = std::max(1u, threads);
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

CBlockingPool::~CBlockingPool() { Join(); }

bool CBlockingPool::Post(std::function<void()> job) {
  if (!job) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // joining_ is checked under the same lock the workers use, so no job is queued after a worker
    // may have decided to exit.
    if (joining_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void CBlockingPool::Join() {
  // join_mutex_ stops two concurrent Joins from both joining the same std::thread.
  std::lock_guard<std::mutex> join_lock(join_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    joining_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void CBlockingPool::WorkerLoop() {
  platform::process::BlockStopSignals();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return joining_ || !jobs_.empty(); });
      // Joining drains the queue first: queued work (a delete, an event
      // program) is never silently dropped.
      if (jobs_.empty()) return;
      // The job is moved out under the lock and run after it is released, so other workers can
      // take jobs meanwhile.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      ErrorLogFormat("Exception: blocking job: %s", e.what());
    } catch (...) {
      ErrorLogLine("Exception: blocking job");
    }
  }
}

namespace {
std::atomic<CBlockingPool*> g_blockingPool{nullptr};
}  // namespace

void CreateBlockingPool(unsigned threads) {
  if (g_blockingPool.load() != nullptr) return;
  auto* pool = new CBlockingPool(threads);
  CBlockingPool* expected = nullptr;
  // The loser of a race deletes only its own pool, whose destructor joins its idle threads.
  if (!g_blockingPool.compare_exchange_strong(expected, pool)) delete pool;
}

void DeleteBlockingPool() { delete g_blockingPool.exchange(nullptr); }

CBlockingPool* GetBlockingPool() { return g_blockingPool.load(); }

}  // namespace ZORAD
