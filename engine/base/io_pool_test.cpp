#include "engine/base/io_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 5s;

TEST(IoPoolTest, DefaultsToOneThreadPerCore) {
  CIoPool pool;
  EXPECT_EQ(pool.ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(IoPoolTest, HandlersRunOnSeveralThreadsAtOnce) {
  CIoPool pool(2);
  // Two handlers that each wait for the other can only both finish when two
  // threads run the context.
  std::promise<void> a, b;
  std::shared_future<void> fa = a.get_future().share(), fb = b.get_future().share();
  std::promise<void> bothDone1, bothDone2;
  asio::post(pool.Context(), [&, fb] {
    a.set_value();
    if (fb.wait_for(kBound) == std::future_status::ready) bothDone1.set_value();
  });
  asio::post(pool.Context(), [&, fa] {
    b.set_value();
    if (fa.wait_for(kBound) == std::future_status::ready) bothDone2.set_value();
  });
  EXPECT_EQ(bothDone1.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(bothDone2.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(IoPoolTest, KeepsRunningWhenIdleAndSurvivesAThrowingHandler) {
  CIoPool pool(1);
  std::this_thread::sleep_for(20ms);  // idle: the thread must not have left
  asio::post(pool.Context(), [] { throw std::runtime_error("handler fault"); });
  std::promise<void> ran;
  asio::post(pool.Context(), [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(IoPoolTest, StopLeavesQueuedHandlersUnrunAndIsIdempotent) {
  CIoPool pool(1);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  asio::post(pool.Context(), [&, released] {
    entered.set_value();
    released.wait();
  });
  ASSERT_EQ(entered.get_future().wait_for(kBound), std::future_status::ready);
  std::atomic<bool> laterRan{false};
  asio::post(pool.Context(), [&] { laterRan = true; });

  std::thread stopper([&] { pool.Stop(); });
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!pool.Context().stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  release.set_value();
  stopper.join();
  EXPECT_FALSE(laterRan);
  pool.Stop();
}

TEST(IoPoolTest, GlobalPoolLifecycle) {
  EXPECT_EQ(GetIoPool(), nullptr);
  CreateIoPool(1);
  CIoPool* first = GetIoPool();
  ASSERT_NE(first, nullptr);
  CreateIoPool(2);
  EXPECT_EQ(GetIoPool(), first);
  DeleteIoPool();
  EXPECT_EQ(GetIoPool(), nullptr);
}

}  // namespace
}  // namespace ZORAD
