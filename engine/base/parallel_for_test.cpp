#include "engine/base/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZORAD {
namespace {

// Every index is worked once; each worker is made and dropped on the thread
// that works its items; a few items stay on the calling thread.
TEST(ParallelFor, WorksEachItemOnceWithAWorkerPerThread) {
  for (const size_t count : {size_t{0}, size_t{5}, kParallelItems * 8 + 3}) {
    std::vector<std::atomic<int>> worked(count);
    std::mutex mutex;
    std::set<std::thread::id> made;
    std::atomic<int> dropped{0};
    ParallelFor(count, [&]() -> ParallelWorker {
      const std::thread::id thread = std::this_thread::get_id();
      {
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_TRUE(made.insert(thread).second);
      }
      auto own = std::shared_ptr<int>(new int(0), [&dropped, thread](int* p) {
        EXPECT_EQ(std::this_thread::get_id(), thread);
        ++dropped;
        delete p;
      });
      return [&worked, own, thread](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), thread);
        ++worked[i];
      };
    });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(worked[i], 1) << i;
    EXPECT_EQ(dropped, static_cast<int>(made.size()));
    if (count < kParallelItems) {
      EXPECT_EQ(made, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

// The first failure stops what has not begun and reaches the caller.
TEST(ParallelFor, AFailureReachesTheCaller) {
  std::atomic<size_t> worked{0};
  EXPECT_THROW(ParallelFor(kParallelItems * 8,
                           [&]() -> ParallelWorker {
                             return [&](size_t i) {
                               ++worked;
                               if (i == 100) throw std::runtime_error("item 100");
                             };
                           }),
               std::runtime_error);
  EXPECT_LT(worked, kParallelItems * 8);
}

}  // namespace
}  // namespace ZORAD
