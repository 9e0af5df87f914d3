#include "engine/base/blocking_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <exception>
#include <new>

#include "engine/base/log_writer.h"
#include "platform/process/memory_shortage.h"
#include "platform/process/stop_signals.h"

namespace ZORAD {

namespace {

// Queues sized for bursts far beyond what the threads drain in a moment
// (thousands of sessions logging in at once), yet bounded.
constexpr size_t kQuickQueueLimit = 4096;
constexpr size_t kLongQueueLimit = 1024;
constexpr size_t kAdminQueueLimit = 256;
constexpr unsigned kAdminThreads = 2;
// Long work yields to quick work when both want the processors (a thread
// at 5 weighs a third of one at 0), yet takes all the time the engine gets
// when nothing quick runs: within the engine's control group (in service)
// niceness only shares out what the group is given. Not more: on a machine
// without groups, other programs would starve long work at higher values.
constexpr int kLongLaneNiceness = 5;

unsigned Cores() { return std::max(2u, std::thread::hardware_concurrency()); }

// Lowers the calling thread's priority by |niceness| (Linux keeps a
// niceness per thread). Failure leaves the thread as it was.
void LowerThisThread(int niceness) {
  if (niceness <= 0) return;
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, thread, current + niceness);
}

}  // namespace

CBlockingPool::Sizes CBlockingPool::DefaultSizes() {
  Sizes sizes;
  sizes[static_cast<unsigned>(BlockingLane::kQuick)] = LaneSize{Cores(), kQuickQueueLimit, 0};
  sizes[static_cast<unsigned>(BlockingLane::kLong)] = LaneSize{Cores(), kLongQueueLimit, kLongLaneNiceness};
  sizes[static_cast<unsigned>(BlockingLane::kAdmin)] = LaneSize{kAdminThreads, kAdminQueueLimit, 0};
  return sizes;
}

CBlockingPool::Sizes CBlockingPool::Uniform(unsigned threads, size_t queueLimit) {
  Sizes sizes;
  sizes.fill(LaneSize{threads, queueLimit, 0});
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

bool CBlockingPool::Post(BlockingLane which, std::function<void()> job) {
  if (!job) return false;
  Lane& lane = LaneOf(which);
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (lane.joining || lane.jobs.size() >= lane.idle + lane.size.queueLimit) return false;
    lane.jobs.push_back(std::move(job));
  }
  lane.wake.notify_one();
  return true;
}

void CBlockingPool::Join() {
  std::lock_guard<std::mutex> join_lock(joinMutex_);
  for (auto& lane : lanes_) {
    {
      std::lock_guard<std::mutex> lock(lane->mutex);
      lane->joining = true;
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
  LowerThisThread(lane.size.niceness);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(lane.mutex);
      ++lane.idle;
      lane.wake.wait(lock, [&lane] { return lane.joining || !lane.jobs.empty(); });
      --lane.idle;
      // Joining drains the queue first: queued work (a delete, a save) is
      // never silently dropped.
      if (lane.jobs.empty()) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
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

void PostDespiteShortage(const std::function<void()>& post) {
  if (!platform::process::RunDespiteMemoryShortage(post)) throw std::bad_alloc();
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
