/*
 * Tests CRWLock's hand-over order with Holder threads that each take one hold and keep it until
 * released. The tests then poll the lock's counters through Snapshot to see who waits and who
 * holds. Holders are started one at a time, and each arrival is confirmed in the counters before
 * the next starts, so the order of waiters is known. The last test runs readers and writers
 * together and checks exclusion through plain ints that only the lock protects.
 */
#include "engine/base/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

// Polls |done| until it holds; false after a generous bound so a broken lock
// fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& done) {
  // Ten seconds is far beyond any hand-over here, and polling every millisecond keeps a passing
  // test quick.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

enum class Kind { kRead, kWrite };

// A thread that takes one hold of a lock and keeps it until Release().
class Holder {
 public:
  // When |start| is given, every holder sharing the latch blocks until all have arrived, so their
  // lock calls come as close together as threads allow.
  Holder(CRWLock& lock, Kind kind, std::latch* start = nullptr)
      : release_(releasePromise_.get_future()) {
    thread_ = std::thread([this, &lock, kind, start] {
      if (start) start->arrive_and_wait();
      kind == Kind::kRead ? lock.LockRead() : lock.LockWrite();
      entered_ = true;
      release_.wait();
      lock.Unlock();
    });
  }
  // Release comes first so the thread's wait can end and the join can return; a thread still
  // queued takes its hold and gives it up at once.
  ~Holder() {
    Release();
    thread_.join();
  }

  bool entered() const { return entered_; }
  void Release() {
    // Setting a promise's value twice throws, so a holder already released by the test must not
    // set it again here.
    if (!released_) {
      released_ = true;
      releasePromise_.set_value();
    }
  }

 private:
  std::promise<void> releasePromise_;
  std::shared_future<void> release_;
  // Atomic because the test thread polls it while the holder thread sets it.
  std::atomic<bool> entered_{false};
  bool released_ = false;
  std::thread thread_;
};

// All three counters come from one Snapshot, so they were read together under the lock's guard.
bool CountersAre(const CRWLock& lock, int32_t waitingReaders, int32_t waitingWriters,
                 int32_t active) {
  const CRWLock::Counters c = lock.Snapshot();
  return c.waitingReaders == waitingReaders && c.waitingWriters == waitingWriters &&
         c.active == active;
}

TEST(RWLockTest, WaitingWriterGoesBeforeLaterReader) {
  CRWLock lock;
  Holder r1(lock, Kind::kRead), r2(lock, Kind::kRead);
  ASSERT_TRUE(WaitFor([&] { return r1.entered() && r2.entered(); }));
  ASSERT_TRUE(CountersAre(lock, 0, 0, 2));

  Holder writer(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 0, 1, 2); }));
  // Readers still hold the lock, yet a new reader queues behind the writer.
  Holder r3(lock, Kind::kRead);
  // A reader counted as waiting while active is still 2 shows it queued behind the writer instead
  // of joining the readers.
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 1, 1, 2); }));

  r1.Release();
  // Freeing one of two readers leaves active at 1, so the writer still cannot enter.
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 1, 1, 1); }));
  EXPECT_FALSE(writer.entered());

  r2.Release();
  ASSERT_TRUE(WaitFor([&] { return writer.entered(); }));
  // The writer was handed the hold (-1) while r3 stays counted as a waiting reader.
  EXPECT_TRUE(CountersAre(lock, 1, 0, -1));
  EXPECT_FALSE(r3.entered());

  writer.Release();
  ASSERT_TRUE(WaitFor([&] { return r3.entered(); }));
  EXPECT_TRUE(CountersAre(lock, 0, 0, 1));
}

TEST(RWLockTest, WaitingWritersAllGoBeforeWaitingReadersWhoThenEnterTogether) {
  CRWLock lock;
  Holder w1(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return w1.entered(); }));

  // Arrivals one at a time, so that their order is known.
  Holder w2(lock, Kind::kWrite);
  // Each WaitFor confirms the previous writer is counted as waiting, which fixes the ticket order
  // as w2, then w3.
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 0, 1, -1); }));
  Holder w3(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 0, 2, -1); }));
  std::vector<std::unique_ptr<Holder>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<Holder>(lock, Kind::kRead));
    ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, i + 1, 2, -1); }));
  }
  auto readers_entered = [&] {
    int n = 0;
    for (auto& r : readers) n += r->entered();
    return n;
  };

  w1.Release();
  ASSERT_TRUE(WaitFor([&] { return w2.entered(); }));
  // w1's release admitted only w2, by ticket, and the three readers still wait behind w3.
  EXPECT_TRUE(CountersAre(lock, 3, 1, -1));
  EXPECT_FALSE(w3.entered());

  w2.Release();
  ASSERT_TRUE(WaitFor([&] { return w3.entered(); }));
  EXPECT_TRUE(CountersAre(lock, 3, 0, -1));
  EXPECT_EQ(readers_entered(), 0);

  w3.Release();
  // All three were handed their holds in one step.
  ASSERT_TRUE(WaitFor([&] { return readers_entered() == 3; }));
  EXPECT_TRUE(CountersAre(lock, 0, 0, 3));
}

TEST(RWLockTest, ReadersArrivingTogetherBehindWriterBothEnter) {
  CRWLock lock;
  Holder writer(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return writer.entered(); }));

  // A latch of two makes both readers call LockRead together, so one batch must admit readers that
  // arrive at nearly the same moment.
  std::latch start(2);
  Holder r1(lock, Kind::kRead, &start), r2(lock, Kind::kRead, &start);
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 2, 0, -1); }));

  writer.Release();
  ASSERT_TRUE(WaitFor([&] { return r1.entered() && r2.entered(); }));
  EXPECT_TRUE(CountersAre(lock, 0, 0, 2));
}

TEST(RWLockTest, ReaderArrivingDuringHandOverDoesNotTakeAnEarlierReadersHold) {
  CRWLock lock;
  Holder w1(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return w1.entered(); }));
  Holder r1(lock, Kind::kRead);
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 1, 0, -1); }));

  // r1 is handed its hold; w2 and r2 queue behind it, often before r1 has
  // even woken, and r2 must wait for w2 in either case.
  w1.Release();
  // Active 1 with no waiters shows r1 was counted in before w2 arrives.
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 0, 0, 1); }));
  Holder w2(lock, Kind::kWrite);
  ASSERT_TRUE(WaitFor([&] { return CountersAre(lock, 0, 1, 1); }));
  Holder r2(lock, Kind::kRead);
  // r2 is counted as waiting beside w2 while active stays 1, so it did not take r1's handed-over
  // hold.
  ASSERT_TRUE(WaitFor([&] { return r1.entered() && CountersAre(lock, 1, 1, 1); }));
  EXPECT_FALSE(r2.entered());

  r1.Release();
  ASSERT_TRUE(WaitFor([&] { return w2.entered(); }));
  w2.Release();
  ASSERT_TRUE(WaitFor([&] { return r2.entered(); }));
}

TEST(RWLockTest, GuardsUnlockWhenLeftByException) {
  CRWLock lock;
  EXPECT_THROW(
      {
        CReadLock read(lock);
        throw std::runtime_error("read");
      },
      std::runtime_error);
  EXPECT_THROW(
      {
        CWriteLock write(lock);
        EXPECT_TRUE(CountersAre(lock, 0, 0, -1));
        throw std::runtime_error("write");
      },
      std::runtime_error);
  // Counters back at zero show that each guard's destructor unlocked during unwinding.
  EXPECT_TRUE(CountersAre(lock, 0, 0, 0));
}

// Readers must see writers' changes whole and never alongside a writer; run
// under ThreadSanitizer this also proves the hand-over publishes memory.
TEST(RWLockTest, StressReadersAndWritersExcludeCorrectly) {
  CRWLock lock;
  int first = 0, second = 0;  // deliberately unsynchronised except by |lock|
  std::atomic<int> readers_inside{0}, writers_inside{0};
  std::atomic<bool> broken{false};
  constexpr int kReaders = 6, kWriters = 3, kRounds = 3000;

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CWriteLock hold(lock);
        // A nonzero result from fetch_add means a second writer was inside; a reader inside means
        // a writer shared the lock.
        if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) broken = true;
        ++first;
        ++second;
        writers_inside.fetch_sub(1);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CReadLock hold(lock);
        readers_inside.fetch_add(1);
        // first and second differ only in the middle of a write, so seeing them unequal means a
        // reader saw a change half done.
        if (writers_inside.load() != 0 || first != second) broken = true;
        readers_inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_FALSE(broken);
  // Each of the kWriters*kRounds write holds added one to each count, so any lost update shows
  // here.
  EXPECT_EQ(first, kWriters * kRounds);
  EXPECT_EQ(second, kWriters * kRounds);
  EXPECT_TRUE(CountersAre(lock, 0, 0, 0));
}

}  // namespace
}  // namespace ZORAD
