#include "engine/base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ZORAD {
namespace {

// As many threads as processors, at most this many: the work reads the
// disk's metadata and the memory, which more threads do not widen.
constexpr size_t kMaxThreads = 8;

}  // namespace

void ParallelFor(size_t count, const std::function<ParallelWorker()>& makeWorker, size_t minimum, size_t batch) {
  const size_t processors = std::max<size_t>(1, std::thread::hardware_concurrency());
  batch = std::max<size_t>(1, batch);
  const size_t threads = count < minimum ? 1 : std::max<size_t>(1, std::min({processors, kMaxThreads, count / batch}));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&] {
    try {
      const ParallelWorker work = makeWorker();
      for (;;) {
        const size_t from = next.fetch_add(batch);
        if (from >= count || failed) break;
        for (size_t i = from; i < std::min(count, from + batch) && !failed; ++i) work(i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureMutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  if (threads <= 1) {
    run();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
      for (size_t i = 1; i < threads; ++i) pool.emplace_back(run);
    } catch (...) {
      // No thread to be had: the calling one works through the rest.
    }
    run();
    for (std::thread& thread : pool) thread.join();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ZORAD
