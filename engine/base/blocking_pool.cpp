#include "engine/base/blocking_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <exception>
#include <limits>
#include <new>

#include "engine/base/log_writer.h"
#include "platform/process/stop_signals.h"

namespace ZORAD {

namespace {

// Queues sized for bursts far beyond what the threads drain in a moment
// (thousands of sessions logging in at once), yet bounded.
constexpr size_t kQuickQueueLimit = 4096;
constexpr size_t kLongQueueLimit = 1024;
constexpr size_t kAdminQueueLimit = 256;
constexpr unsigned kAdminThreads = 2;
// The part of a lane's queue one address may fill.
constexpr size_t kAddressQueueParts = 4;
// Quick work goes before long work when both want the processors (a
// thread at -5 weighs three times one at 0), yet long work takes all the
// time the engine gets when nothing quick runs.
constexpr int kQuickLaneNiceness = -5;

unsigned Cores() { return std::max(2u, std::thread::hardware_concurrency()); }

// Changes the calling thread's priority by |niceness| (Linux keeps a
// niceness per thread). Failure (no right to raise it) leaves the thread
// as it was.
void ChangeThisThreadsNiceness(int niceness) {
  if (niceness == 0) return;
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, thread, current + niceness);
}

}  // namespace

CBlockingPool::Sizes CBlockingPool::DefaultSizes() {
  const unsigned longThreads = std::max(1u, Cores() - 1);
  Sizes sizes;
  sizes[static_cast<unsigned>(BlockingLane::kQuick)] =
      LaneSize{Cores(), kQuickQueueLimit, Cores() - 1, kQuickLaneNiceness};
  sizes[static_cast<unsigned>(BlockingLane::kLong)] =
      LaneSize{longThreads, kLongQueueLimit, std::max(1u, longThreads - 1), 0};
  sizes[static_cast<unsigned>(BlockingLane::kAdmin)] = LaneSize{kAdminThreads, kAdminQueueLimit, 0, 0};
  return sizes;
}

CBlockingPool::Sizes CBlockingPool::Uniform(unsigned threads, size_t queueLimit) {
  Sizes sizes;
  sizes.fill(LaneSize{threads, queueLimit, 0, 0});
  return sizes;
}

CBlockingPool::CBlockingPool(const Sizes& sizes) {
  for (unsigned i = 0; i < kBlockingLaneCount; ++i) {
    lanes_[i] = std::make_unique<Lane>();
    lanes_[i]->size = sizes[i];
  }
  try {
    for (auto& lane : lanes_) {
      const unsigned count = std::max(1u, lane->size.threads);
      lane->threads.reserve(count);
      for (unsigned i = 0; i < count; ++i) lane->threads.emplace_back([&lane = *lane] { WorkerLoop(lane); });
    }
  } catch (...) {
    // A thread the system would not start: the threads started end again,
    // and the caller hears why.
    Join();
    throw;
  }
}

CBlockingPool::~CBlockingPool() { Join(); }

bool CBlockingPool::Post(BlockingLane which, std::function<void()> job, const JobOwner& owner) {
  if (!job || owner.gone.stop_requested()) return false;
  Lane& lane = LaneOf(which);
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (lane.joining) return false;
    DropGoneLocked(lane, dropped);
    if (lane.jobs.size() >= lane.idle + lane.size.queueLimit) return false;
    // Each step that may run out of memory comes before any count
    // changes: a failed post leaves the address's share as it was.
    AddressTurns* turns = nullptr;
    if (owner.address != 0) {
      turns = &lane.addresses[owner.address];
      if (turns->queued >= std::max<size_t>(1, lane.size.queueLimit / kAddressQueueParts)) return false;
    }
    try {
      lane.jobs.push_back(Queued{std::move(job), owner});
    } catch (...) {
      if (turns != nullptr && turns->queued == 0 && turns->running == 0) lane.addresses.erase(owner.address);
      throw;
    }
    if (turns != nullptr) ++turns->queued;
  }
  lane.wake.notify_one();
  return true;
}

void CBlockingPool::DropGoneLocked(Lane& lane, std::vector<std::function<void()>>& dropped) {
  auto kept = lane.jobs.begin();
  for (auto it = lane.jobs.begin(); it != lane.jobs.end(); ++it) {
    if (it->owner.gone.stop_requested()) {
      // Destroyed outside the lock; with no memory to hold it there, it
      // stays queued until a later look (a worker's wait must not throw).
      try {
        dropped.push_back(std::move(it->job));
      } catch (const std::bad_alloc&) {
        if (kept != it) *kept = std::move(*it);
        ++kept;
        continue;
      }
      ForgetQueuedLocked(lane, it->owner.address);
      continue;
    }
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  lane.jobs.erase(kept, lane.jobs.end());
}

void CBlockingPool::ForgetQueuedLocked(Lane& lane, uint32_t address) {
  const auto known = address == 0 ? lane.addresses.end() : lane.addresses.find(address);
  if (known == lane.addresses.end()) return;
  if (--known->second.queued == 0 && known->second.running == 0) lane.addresses.erase(known);
}

void CBlockingPool::ForgetRunningLocked(Lane& lane, uint32_t address) {
  const auto known = address == 0 ? lane.addresses.end() : lane.addresses.find(address);
  if (known == lane.addresses.end()) return;
  if (--known->second.running == 0 && known->second.queued == 0) lane.addresses.erase(known);
}

bool CBlockingPool::TakeNextLocked(Lane& lane, Queued& next) {
  // The job's turn: fewer running first, then the longer ago, then the
  // older job (the first one found).
  auto best = lane.jobs.end();
  std::pair<unsigned, uint64_t> bestTurn{std::numeric_limits<unsigned>::max(), 0};
  for (auto it = lane.jobs.begin(); it != lane.jobs.end(); ++it) {
    if (it->owner.address == 0) {
      best = it;  // the engine's own work: nothing comes before it
      break;
    }
    const AddressTurns& turns = lane.addresses[it->owner.address];
    if (lane.size.addressShare != 0 && turns.running >= lane.size.addressShare) continue;
    const std::pair<unsigned, uint64_t> turn{turns.running, turns.lastStart};
    if (turn < bestTurn) {
      bestTurn = turn;
      best = it;
    }
  }
  if (best == lane.jobs.end()) return false;
  next = std::move(*best);
  lane.jobs.erase(best);
  if (next.owner.address == 0) return true;
  AddressTurns& turns = lane.addresses[next.owner.address];
  --turns.queued;
  ++turns.running;
  turns.lastStart = ++lane.starts;
  return true;
}

void CBlockingPool::Join() {
  std::lock_guard<std::mutex> join_lock(joinMutex_);
  ending_.request_stop();
  for (auto& lane : lanes_) {
    std::deque<Queued> dropped;
    {
      std::lock_guard<std::mutex> lock(lane->mutex);
      lane->joining = true;
      dropped.swap(lane->jobs);
      for (auto it = lane->addresses.begin(); it != lane->addresses.end();) {
        it->second.queued = 0;
        it = it->second.running == 0 ? lane->addresses.erase(it) : std::next(it);
      }
    }
    lane->wake.notify_all();
  }
  for (auto& lane : lanes_)
    for (auto& thread : lane->threads)
      if (thread.joinable()) thread.join();
}

unsigned CBlockingPool::ThreadCountForTesting(BlockingLane lane) const {
  return static_cast<unsigned>(LaneOf(lane).threads.size());
}

size_t CBlockingPool::QueueLimitForTesting(BlockingLane lane) const { return LaneOf(lane).size.queueLimit; }

void CBlockingPool::WorkerLoop(Lane& lane) {
  platform::process::BlockStopSignals();
  ChangeThisThreadsNiceness(lane.size.niceness);
  for (;;) {
    Queued next;
    std::vector<std::function<void()>> dropped;
    {
      std::unique_lock<std::mutex> lock(lane.mutex);
      ++lane.idle;
      lane.wake.wait(lock, [&] {
        if (lane.joining) return true;
        DropGoneLocked(lane, dropped);
        return TakeNextLocked(lane, next);
      });
      --lane.idle;
      if (!next.job) return;
    }
    dropped.clear();
    try {
      next.job();
    } catch (const std::exception& e) {
      ErrorLogFormat("Exception: blocking job: %s", e.what());
    } catch (...) {
      ErrorLogLine("Exception: blocking job");
    }
    next.job = nullptr;
    if (next.owner.address == 0) continue;
    std::lock_guard<std::mutex> lock(lane.mutex);
    ForgetRunningLocked(lane, next.owner.address);
  }
}

namespace {
std::atomic<CBlockingPool*> g_blockingPool{nullptr};
}  // namespace

void CreateBlockingPool(const CBlockingPool::Sizes& sizes) {
  if (g_blockingPool.load() != nullptr) return;
  auto* pool = new CBlockingPool(sizes);
  CBlockingPool* expected = nullptr;
  if (!g_blockingPool.compare_exchange_strong(expected, pool)) delete pool;
}

void DeleteBlockingPool() { delete g_blockingPool.exchange(nullptr); }

CBlockingPool* GetBlockingPool() { return g_blockingPool.load(); }

}  // namespace ZORAD
