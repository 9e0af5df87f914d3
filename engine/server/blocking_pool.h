#pragma once

// A small pool of threads for the engine's blocking work: PAM conversations,
// the external authentication program, recursive deletes. (Event programs
// are not started here: the event-program launcher's own thread starts and
// reaps them.) I/O threads never block; they hand such work here and get the
// result back on their own executor (a connection's strand), so a slow PAM
// module or a huge tree never stalls other sessions.
//
// Jobs run in the order they were queued, several at once (one per thread).
// A job that throws is caught and written to the error log; the thread goes
// on with the next job.
//
// Thread-safe.

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/config/object.h"

namespace ZORAD {

class CBlockingPool : public CObject {
 public:
  static constexpr unsigned kDefaultThreads = 4;

  // Starts |threads| threads (at least one).
  explicit CBlockingPool(unsigned threads = kDefaultThreads);
  // Join.
  ~CBlockingPool() override;
  CBlockingPool(const CBlockingPool&) = delete;
  CBlockingPool& operator=(const CBlockingPool&) = delete;

  // Queues |job|. False (and |job| dropped unrun) once Join has begun or
  // when |job| is empty.
  bool Post(std::function<void()> job);

  // Runs |work| on the pool, then posts |done| to |executor| with the
  // result of |work| (no argument when |work| returns void). |done| runs on
  // |executor| whatever |work| returned; an exception from |work| is logged
  // and |done| does not run. False when the job was not queued (see Post).
  template <class Executor, class Work, class Done>
  bool Run(const Executor& executor, Work work, Done done);

  // Waits until every queued job has run, then ends the threads. Later
  // Posts are refused. Idempotent; must not be called from a pool thread.
  void Join();

  unsigned ThreadCount() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void WorkerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool joining_ = false;
  std::mutex join_mutex_;  // one Join at a time
  std::vector<std::thread> threads_;
};

template <class Executor, class Work, class Done>
bool CBlockingPool::Run(const Executor& executor, Work work, Done done) {
  return Post([executor, work = std::move(work), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      asio::post(executor, std::move(done));
    } else {
      asio::post(executor, [done = std::move(done), result = work()]() mutable {
        done(std::move(result));
      });
    }
  });
}

// The engine's one blocking pool, made by the process host before start-up
// and joined and deleted after shut-down. Create does nothing when it exists.
void CreateBlockingPool(unsigned threads = CBlockingPool::kDefaultThreads);
void DeleteBlockingPool();
// The global pool, or nullptr before Create and after Delete.
CBlockingPool* GetBlockingPool();

}  // namespace ZORAD
