/*
 * Tests CIoPool's default thread count, the round-robin handout of contexts, one thread per
 * context running handlers one at a time, survival of idle time and of a throwing handler, Stop
 * leaving queued work unrun, and the create, get and delete cycle of the global pool. Every wait
 * is bounded by kBound, so a broken pool fails a test instead of hanging it.
 */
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
// This is the upper bound on every wait, long enough that only a stuck or missing thread reaches
// it.
constexpr auto kBound = 5s;

TEST(IoPoolTest, DefaultsToOneThreadPerCore) {
  CIoPool pool;
  // hardware_concurrency may return 0 when the count is unknown, so the expected count is at least
  // one.
  EXPECT_EQ(pool.ThreadCountForTesting(), std::max(1u, std::thread::hardware_concurrency()));
}

// Connections are handed the contexts in turn, and two contexts run at once:
// two handlers that each wait for the other can only both finish when each
// context has a thread of its own.
TEST(IoPoolTest, ConnectionsGetEachContextInTurnAndContextsRunAtOnce) {
  CIoPool pool(2);
  asio::io_context& first = pool.NextContext();
  asio::io_context& second = pool.NextContext();
  EXPECT_NE(&first, &second);
  // With two contexts, the third call wraps back to the first.
  EXPECT_EQ(&pool.NextContext(), &first);
  // Context() returns one of the pool's two contexts; the test does not pin which one.
  EXPECT_TRUE(&first == &pool.Context() || &second == &pool.Context());

  std::promise<void> a, b;
  std::shared_future<void> fa = a.get_future().share(), fb = b.get_future().share();
  std::promise<void> bothDone1, bothDone2;
  // Each handler sets its own promise, then waits for the other's: if both contexts shared one
  // thread, the first handler would time out at kBound and its bothDone would never be set.
  asio::post(first, [&, fb] {
    a.set_value();
    if (fb.wait_for(kBound) == std::future_status::ready) bothDone1.set_value();
  });
  asio::post(second, [&, fa] {
    b.set_value();
    if (fa.wait_for(kBound) == std::future_status::ready) bothDone2.set_value();
  });
  EXPECT_EQ(bothDone1.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(bothDone2.get_future().wait_for(kBound), std::future_status::ready);
}

// Everything of one context runs on one thread, one handler at a time, and
// the pool knows its own threads.
TEST(IoPoolTest, EachContextHasOneThreadThePoolRecognises) {
  CIoPool pool(2);
  EXPECT_FALSE(pool.RunningInThisThread());
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> recognised{true};
  std::promise<void> done;
  // Two hundred handlers give an overlap or a change of thread many chances to show.
  constexpr int kHandlers = 200;
  std::atomic<int> left{kHandlers};
  asio::io_context& context = pool.NextContext();
  for (int i = 0; i < kHandlers; ++i) {
    asio::post(context, [&] {
      // running counts handlers inside the body at once; any count above one means two overlapped.
      if (++running > 1) overlapped = true;
      if (!pool.RunningInThisThread()) recognised = false;
      {
        std::lock_guard<std::mutex> hold(mutex);
        threads.insert(std::this_thread::get_id());
      }
      --running;
      if (--left == 0) done.set_value();
    });
  }
  // ASSERT rather than EXPECT, because the checks below read state the handlers write, which is
  // settled only once all of them have run.
  ASSERT_EQ(done.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(recognised);
  EXPECT_EQ(threads.size(), 1u);
}

TEST(IoPoolTest, KeepsRunningWhenIdleAndSurvivesAThrowingHandler) {
  CIoPool pool(1);
  std::this_thread::sleep_for(20ms);  // idle: the thread must not have left
  // The exception leaves the handler; the pool's one thread must still go on to run the next
  // handler.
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
  // This handler holds the single thread until release, so the handler posted next stays queued
  // when Stop comes.
  asio::post(pool.Context(), [&, released] {
    entered.set_value();
    released.wait();
  });
  ASSERT_EQ(entered.get_future().wait_for(kBound), std::future_status::ready);
  std::atomic<bool> laterRan{false};
  asio::post(pool.Context(), [&] { laterRan = true; });

  // Stop is called from another thread while the handler still blocks; the loop waits until the
  // context reports stopped before releasing it, so the queued handler cannot slip in between.
  std::thread stopper([&] { pool.Stop(); });
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!pool.Context().stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  release.set_value();
  stopper.join();
  EXPECT_FALSE(laterRan);
  // A second Stop on an already stopped pool must do no harm.
  pool.Stop();
}

TEST(IoPoolTest, GlobalPoolLifecycle) {
  // This expects that no earlier test left a global pool behind.
  EXPECT_EQ(GetIoPool(), nullptr);
  CreateIoPool(1);
  CIoPool* first = GetIoPool();
  ASSERT_NE(first, nullptr);
  // A second CreateIoPool keeps the existing pool and ignores the new thread count.
  CreateIoPool(2);
  EXPECT_EQ(GetIoPool(), first);
  DeleteIoPool();
  EXPECT_EQ(GetIoPool(), nullptr);
}

}  // namespace
}  // namespace ZORAD
