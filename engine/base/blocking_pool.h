#pragma once

// The threads for the engine's blocking work, in lanes. I/O threads never
// block; they hand such work here and get the result back on their own
// executor (a connection's strand).
//
// Each lane has threads and a queue of its own, so work of one kind never
// waits behind work of another:
//   kQuick  logins (PAM, the authentication library or program, digests),
//           listings of small directories: what a client waits for with
//           nothing to show meanwhile;
//   kLong   listings of big directories, tree removals, moves between file
//           systems, document and statistics saves: work whose length
//           depends on the data;
//   kAdmin  calls of the administration program, which must stay
//           answerable while clients keep the other lanes busy.
// (Event programs are not started here: the event-program launcher's own
// thread starts and reaps them.)
//
// The quick and long lanes have one thread per core by default: listings
// and digests are mostly processor work, and more threads than cores would
// only share them. The long lane's threads run at a lower priority (a
// higher niceness), so that when long work saturates the processors a
// login or a small listing still runs at once.
//
// Every queue is bounded: a job offered to a lane whose queue is full is
// refused (Post and Run answer false) and the caller gives its designed
// failure reply at once, rather than letting the wait grow without limit.
//
// Within a lane jobs start in the order they were queued. A job that throws
// is caught and written to the error log; the thread goes on with the next
// job.
//
// Thread-safe.

#include <asio.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/object.h"

namespace ZORAD {

enum class BlockingLane : unsigned { kQuick = 0, kLong = 1, kAdmin = 2 };
inline constexpr unsigned kBlockingLaneCount = 3;

class CBlockingPool : public CObject {
 public:
  struct LaneSize {
    unsigned threads = 1;     // at least one is started
    // Jobs that may wait for a thread beyond those an idle thread is
    // about to take: 0 admits a job only when a thread is free.
    size_t queueLimit = 256;
    int niceness = 0;         // added to the threads' scheduling niceness
  };
  using Sizes = std::array<LaneSize, kBlockingLaneCount>;

  // The engine's lanes, scaled to this machine's cores.
  static Sizes DefaultSizes();
  // |threads| threads per lane, queues of |queueLimit| (tests).
  static Sizes Uniform(unsigned threads, size_t queueLimit = 256);

  explicit CBlockingPool(const Sizes& sizes = DefaultSizes());
  explicit CBlockingPool(unsigned threadsPerLane) : CBlockingPool(Uniform(threadsPerLane)) {}
  // Join.
  ~CBlockingPool() override;
  CBlockingPool(const CBlockingPool&) = delete;
  CBlockingPool& operator=(const CBlockingPool&) = delete;

  // Queues |job| on |lane|. False (and |job| dropped unrun) when the lane's
  // queue is full, once Join has begun, or when |job| is empty.
  bool Post(BlockingLane lane, std::function<void()> job);

  // Runs |work| on |lane|, then posts |done| to |executor| with the result
  // of |work| (no argument when |work| returns void). |done| runs on
  // |executor| whatever |work| returned; an exception from |work| is logged
  // and |done| does not run. False when the job was not queued (see Post).
  // A post that fails for want of memory is tried again for a while (see
  // PostDespiteShortage): the one waiting for |done| would otherwise wait
  // for ever.
  template <class Executor, class Work, class Done>
  bool Run(BlockingLane lane, const Executor& executor, Work work, Done done);

  // Waits until every queued job of every lane has run, then ends the
  // threads. Later Posts are refused. Idempotent; must not be called from a
  // pool thread.
  void Join();

  unsigned ThreadCountForTesting(BlockingLane lane) const;
  size_t QueueLimitForTesting(BlockingLane lane) const;

 private:
  struct Lane {
    LaneSize size;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    size_t idle = 0;  // threads waiting for a job
    bool joining = false;
    std::vector<std::thread> threads;
  };

  static void WorkerLoop(Lane& lane);
  Lane& LaneOf(BlockingLane lane) const { return *lanes_[static_cast<unsigned>(lane)]; }

  std::array<std::unique_ptr<Lane>, kBlockingLaneCount> lanes_;
  std::mutex joinMutex_;  // one Join at a time
};

// Calls |post| until it does not run out of memory, for a minute at most
// (platform/process/memory_shortage.h); then throws std::bad_alloc.
void PostDespiteShortage(const std::function<void()>& post);

template <class Executor, class Work, class Done>
bool CBlockingPool::Run(BlockingLane lane, const Executor& executor, Work work, Done done) {
  // What carries |done| and the result back is made here, on the caller's
  // thread, where running out of memory is the caller's to answer; on the
  // pool thread only the post is left to fail, and it is tried again.
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    auto finished = std::make_shared<Done>(std::move(done));
    return Post(lane, [executor, work = std::move(work), finished]() mutable {
      work();
      PostDespiteShortage([&] { asio::post(executor, [finished] { (*finished)(); }); });
    });
  } else {
    struct Pending {
      Done done;
      std::optional<Result> result;
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(done), std::nullopt});
    return Post(lane, [executor, work = std::move(work), pending]() mutable {
      pending->result.emplace(work());
      PostDespiteShortage(
          [&] { asio::post(executor, [pending] { pending->done(std::move(*pending->result)); }); });
    });
  }
}

// The engine's one blocking pool, made by the process host before start-up
// and joined and deleted after shut-down. Create does nothing when it exists.
void CreateBlockingPool(const CBlockingPool::Sizes& sizes = CBlockingPool::DefaultSizes());
void DeleteBlockingPool();
// The global pool, or nullptr before Create and after Delete.
CBlockingPool* GetBlockingPool();

}  // namespace ZORAD
