#pragma once

// The threads for the engine's blocking work, in lanes. I/O threads never
// block; they hand such work here and get the result back on their own
// executor (a connection's strand).
//
// Each lane has threads and a queue of its own, so work of one kind never
// waits behind work of another:
//   kQuick  logins (PAM, the authentication library or program, digests),
//           the first piece of a small directory's listing: what a client
//           waits for with nothing to show meanwhile;
//   kLong   listings of big directories (a piece at a time), tree
//           removals, moves between file systems, document and statistics
//           saves: work whose length depends on the data;
//   kAdmin  calls of the administration program, which must stay
//           answerable while clients keep the other lanes busy.
// (Event programs are not started here: the event-program launcher's own
// thread starts and reaps them.)
//
// The quick lane has one thread per core: logins and listings are mostly
// processor work, and more threads than cores would only share them. The
// long lane has one thread fewer (one at least), so that while long work
// keeps every one of its threads busy a core's worth is left for logins,
// small listings and the I/O threads.
//
// Order: the quick lane's threads run at a higher priority than the rest
// of the engine (kQuickLaneNiceness below its niceness, where the engine
// may raise it: as root), so that a login or a small listing runs at once
// when long work saturates the processors. The long lane runs at the
// engine's own priority: a lower one would hand the engine's listings to
// every other program of a busy machine. Within a service's control group,
// or the session's group of an engine started by hand, niceness only
// orders the group's own threads.
//
// Owners. A job may name whom it works for (JobOwner): the client's address
// and a stop token its connection requests when it closes.
//  - A queued job whose owner has gone is dropped unrun.
//  - One address runs at most its share of a lane's threads at once
//    (LaneSize::addressShare: all but one of the quick and of the long
//    lane's threads, so that a client of another address always finds
//    one), and holds at most a quarter of a lane's queue.
//  - A free thread takes a job of the address that runs the fewest of the
//    lane's jobs, among those the one that started a job the longest ago,
//    and of that address its oldest job: addresses that wait take turns,
//    whatever one of them has queued. Work of the engine's own (no owner)
//    comes first and has no share.
//  - One connection has at most one job queued or running (its commands run
//    one at a time), so it never holds more than one thread.
// Long work is made of pieces (a listing's, a tree removal's entries): it
// asks its CJobStop between pieces and stops when its client has gone or
// the engine is ending.
//
// Every queue is bounded: a job offered to a lane whose queue (or its
// address's part of it) is full is refused (Post and Run answer false) and
// the caller gives its designed failure reply at once, rather than letting
// the wait grow without limit.
//
// A job that throws is caught and written to the error log; the thread goes
// on with the next job.
//
// Join, at the engine's end, drops every queued job, asks the running ones
// to stop at their next piece and waits for them: the engine ends within
// its stated seconds whatever was queued. Work that must not be lost (the
// statistics) is done by the stop path itself, not left queued.
//
// Thread-safe.

#include <asio.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/object.h"
#include "platform/process/memory_shortage.h"

namespace ZORAD {

enum class BlockingLane : unsigned { kQuick = 0, kLong = 1, kAdmin = 2 };
inline constexpr unsigned kBlockingLaneCount = 3;

// Whom a job works for.
struct JobOwner {
  uint32_t address = 0;  // the client's IPv4 address; 0: the engine's own work
  std::stop_token gone;  // stop requested: the client has gone
};

// What a job asks between its pieces. Copyable; safe from any thread.
class CJobStop {
 public:
  CJobStop() = default;
  CJobStop(std::stop_token client, std::stop_token engine) : client_(std::move(client)), engine_(std::move(engine)) {}
  // Whether the job is to stop: its client has gone, or the engine ends.
  bool Requested() const { return client_.stop_requested() || engine_.stop_requested(); }

 private:
  std::stop_token client_;
  std::stop_token engine_;
};

class CBlockingPool : public CObject {
 public:
  struct LaneSize {
    unsigned threads = 1;     // at least one is started
    // Jobs that may wait for a thread beyond those an idle thread is
    // about to take: 0 admits a job only when a thread is free.
    size_t queueLimit = 256;
    // Most jobs of one address running at once; 0: no share.
    unsigned addressShare = 0;
    // Added to the threads' scheduling niceness (negative raises their
    // priority, where the engine may); 0: the engine's own.
    int niceness = 0;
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

  // Queues |job| on |lane| for |owner|. False (and |job| dropped unrun)
  // when the lane's queue or the owner's part of it is full, once Join has
  // begun, or when |job| is empty. A job dropped later (its owner gone, or
  // Join) is destroyed unrun on whichever thread drops it.
  bool Post(BlockingLane lane, std::function<void()> job, const JobOwner& owner = {});

  // Runs |work| on |lane|, then posts |done| to |executor| with the result
  // of |work| (no argument when |work| returns void). |done| runs on
  // |executor| whatever |work| returned; an exception from |work| is logged
  // and |done| does not run. False when the job was not queued (see Post).
  // A post that fails for want of memory is tried again for a while (see
  // PostDespiteShortage): the one waiting for |done| would otherwise wait
  // for ever.
  template <class Executor, class Work, class Done>
  bool Run(BlockingLane lane, const Executor& executor, Work work, Done done, const JobOwner& owner = {});

  // What a job for |owner| asks between its pieces.
  CJobStop StopFor(const JobOwner& owner) const { return CJobStop(owner.gone, ending_.get_token()); }

  // Drops every queued job, asks running ones to stop (CJobStop), waits for
  // them, then ends the threads. Later Posts are refused. Idempotent; must
  // not be called from a pool thread.
  void Join();

  unsigned ThreadCountForTesting(BlockingLane lane) const;
  size_t QueueLimitForTesting(BlockingLane lane) const;

 private:
  struct Queued {
    std::function<void()> job;
    JobOwner owner;
  };
  struct AddressTurns {
    unsigned running = 0;
    size_t queued = 0;
    uint64_t lastStart = 0;  // Lane::starts when it last started a job
  };
  struct Lane {
    LaneSize size;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> jobs;
    // The addresses with jobs queued or running.
    std::unordered_map<uint32_t, AddressTurns> addresses;
    uint64_t starts = 0;  // jobs of owners started so far
    size_t idle = 0;  // threads waiting for a job
    bool joining = false;
    std::vector<std::thread> threads;
  };

  static void WorkerLoop(Lane& lane);
  // Under the lane's lock: moves the jobs of owners that have gone into
  // |dropped| (to be destroyed outside the lock).
  static void DropGoneLocked(Lane& lane, std::vector<std::function<void()>>& dropped);
  // Under the lane's lock: takes the job the next free thread runs, and
  // counts it as running; false when none may start now.
  static bool TakeNextLocked(Lane& lane, Queued& next);
  static void ForgetQueuedLocked(Lane& lane, uint32_t address);
  static void ForgetRunningLocked(Lane& lane, uint32_t address);
  Lane& LaneOf(BlockingLane lane) const { return *lanes_[static_cast<unsigned>(lane)]; }

  std::array<std::unique_ptr<Lane>, kBlockingLaneCount> lanes_;
  std::stop_source ending_;  // requested by Join
  std::mutex joinMutex_;     // one Join at a time
};

// Calls |post| until it does not run out of memory, for a minute at most
// (platform/process/memory_shortage.h); then throws std::bad_alloc.
// |post| is passed on by reference: a std::function holding a copy of it
// would need memory itself, and fail before the first attempt.
template <class Post>
void PostDespiteShortage(Post&& post) {
  if (!platform::process::RunDespiteMemoryShortage(std::ref(post))) throw std::bad_alloc();
}

template <class Executor, class Work, class Done>
bool CBlockingPool::Run(BlockingLane lane, const Executor& executor, Work work, Done done, const JobOwner& owner) {
  // What carries |done| and the result back is made here, on the caller's
  // thread, where running out of memory is the caller's to answer; on the
  // pool thread only the post is left to fail, and it is tried again.
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    auto finished = std::make_shared<Done>(std::move(done));
    return Post(lane, [executor, work = std::move(work), finished]() mutable {
      work();
      PostDespiteShortage([&] { asio::post(executor, [finished] { (*finished)(); }); });
    }, owner);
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
    }, owner);
  }
}

// The engine's one blocking pool, made by the process host before start-up
// and joined and deleted after shut-down. Create does nothing when it exists.
void CreateBlockingPool(const CBlockingPool::Sizes& sizes = CBlockingPool::DefaultSizes());
void DeleteBlockingPool();
// The global pool, or nullptr before Create and after Delete.
CBlockingPool* GetBlockingPool();

}  // namespace ZORAD
