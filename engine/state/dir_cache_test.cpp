/*
 * Drives CDirCache through a ManualClock so that ticks are exact: each test configures limits
 * through the loaded XML, stores and looks up listings, and checks which keys survive expiry,
 * eviction, dropping and reloading. Has wraps Lookup and checks the listing text on a hit.
 */
#include "engine/state/dir_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadInto;

// A timeout in seconds becomes this many ticks, matching the factor in IsExpired.
constexpr Tick kSecond = 1000;

class DirCacheTest : public ::testing::Test {
 protected:
  void Configure(unsigned maxcachedlisting, unsigned timeout) {
    LoadInto(cache_, "<dircache><maxcachedlisting>" + std::to_string(maxcachedlisting) +
                         "</maxcachedlisting><timeout>" + std::to_string(timeout) + "</timeout></dircache>");
  }
  bool Has(const char* user, const char* dir, const char* expected = nullptr) {
    std::string listing;
    const bool hit = cache_.Lookup(user, dir, listing);
    if (hit && expected) {
      EXPECT_EQ(listing, expected);
    }
    return hit;
  }

  // The clock starts at 7000, so the expiry traces below begin there.
  ManualClock clock_{7000};
  CDirCache cache_{clock_};
};

TEST_F(DirCacheTest, SwitchedOffKeepsNothing) {
  // A zero in either setting turns storing into a no-op, so nothing is counted.
  for (auto [max, timeout] : {std::pair{0u, 30u}, std::pair{10u, 0u}}) {
    Configure(max, timeout);
    cache_.Store("ann", "/srv", "x");
    EXPECT_FALSE(Has("ann", "/srv"));
    EXPECT_EQ(cache_.GetEntryCountForTesting(), 0u);
  }
}

TEST_F(DirCacheTest, ServedWhileFreshAndRefreshedInPlace) {
  Configure(10, 30);
  cache_.Store("ann", "/srv/pub", "one");
  // At 36999 the listing stored at 7000 is 29999 ticks old and is served; one tick later it
  // reaches 30000 and has expired.
  clock_.Advance(30 * kSecond - 1);
  EXPECT_TRUE(Has("ann", "/srv/pub", "one"));
  clock_.Advance(1);
  EXPECT_FALSE(Has("ann", "/srv/pub"));
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 1u);  // an expired entry keeps its place
  cache_.Store("ann", "/srv/pub", "two");
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 1u);
  EXPECT_TRUE(Has("ann", "/srv/pub", "two"));
}

TEST_F(DirCacheTest, UserAndDirectoryAreComparedExactly) {
  Configure(10, 30);
  cache_.Store("ann", "/srv/Pub", "ann's");
  cache_.Store("bob", "/srv/Pub", "bob's");
  EXPECT_TRUE(Has("ann", "/srv/Pub", "ann's"));
  EXPECT_TRUE(Has("bob", "/srv/Pub", "bob's"));
  EXPECT_FALSE(Has("ann", "/srv/pub"));
  EXPECT_FALSE(Has("Ann", "/srv/Pub"));
  EXPECT_FALSE(Has("ann", "/srv/Pu"));
}

// /a is stored at 7000 and /b at 8000, and the lookup at 9000 moves /a's last use to 9000; at
// 10000 /a is not expired (3000 old), so the least recently used /b is the victim.
TEST_F(DirCacheTest, FullCacheOverwritesTheLeastRecentlyUsed) {
  Configure(2, 30);
  cache_.Store("u", "/a", "a");
  clock_.Advance(kSecond);
  cache_.Store("u", "/b", "b");
  clock_.Advance(kSecond);
  EXPECT_TRUE(Has("u", "/a"));  // /b is now the least recently used
  clock_.Advance(kSecond);
  cache_.Store("u", "/c", "c");
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 2u);
  EXPECT_TRUE(Has("u", "/a"));
  EXPECT_FALSE(Has("u", "/b"));
  EXPECT_TRUE(Has("u", "/c"));
}

// /x is stored at 7000 and /y at 8000, and /x is used at 36000; at 37000 /x is 30000 old and
// expired while /y is not, so /x is taken even though /y has the older last use.
TEST_F(DirCacheTest, FullCacheOverwritesAnExpiredEntryEvenIfUsedMoreRecently) {
  Configure(2, 30);
  cache_.Store("u", "/x", "x");
  clock_.Advance(kSecond);
  cache_.Store("u", "/y", "y");
  clock_.Advance(28 * kSecond);
  ASSERT_TRUE(Has("u", "/x"));  // /x used last; /y is the least recently used
  clock_.Advance(kSecond);      // /x has now expired, /y has not
  cache_.Store("u", "/z", "z");
  EXPECT_TRUE(Has("u", "/y", "y"));
  EXPECT_TRUE(Has("u", "/z", "z"));
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 2u);
}

// Both entries share tick 7000 as their last use; ties favour the higher slot, so /second (slot 1)
// is the victim rather than /first (slot 0).
TEST_F(DirCacheTest, EqualLastUseOverwritesTheLaterEntry) {
  Configure(2, 30);
  cache_.Store("u", "/first", "1");
  cache_.Store("u", "/second", "2");  // same moment
  cache_.Store("u", "/third", "3");
  EXPECT_TRUE(Has("u", "/first"));
  EXPECT_FALSE(Has("u", "/second"));
  EXPECT_TRUE(Has("u", "/third"));
}

TEST_F(DirCacheTest, DropDirectoryDropsEveryUsersListingOfIt) {
  Configure(3, 30);
  cache_.Store("ann", "/srv", "a");
  cache_.Store("bob", "/srv", "b");
  cache_.Store("ann", "/srv/sub", "s");
  cache_.DropDirectory("/srv");
  EXPECT_FALSE(Has("ann", "/srv"));
  EXPECT_FALSE(Has("bob", "/srv"));
  EXPECT_TRUE(Has("ann", "/srv/sub"));
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 1u);
  // After the drop the live count is 1 of 3, so both stores take the freed slots and no victim is
  // chosen, which leaves /srv/sub in place.
  cache_.Store("c", "/1", "1");  // the freed places are used before any victim
  cache_.Store("c", "/2", "2");
  EXPECT_TRUE(Has("ann", "/srv/sub"));
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 3u);
  cache_.DropDirectory("/nowhere");
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 3u);
}

TEST_F(DirCacheTest, ClearLoadAndReplacementEmptyTheCache) {
  Configure(3, 30);
  cache_.Store("u", "/a", "a");
  cache_.Clear();
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 0u);

  cache_.Store("u", "/a", "a");
  CDirCache copy(cache_);
  std::string listing;
  EXPECT_TRUE(copy.Lookup("u", "/a", listing));
  // The assigned item was freshly loaded and has no entries, so the assignment empties the live
  // cache.
  cache_ = testing::LoadItem<CDirCache>("<dircache><maxcachedlisting>3</maxcachedlisting><timeout>30</timeout></dircache>");
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 0u);

  cache_.Store("u", "/a", "a");
  Configure(3, 30);
  EXPECT_EQ(cache_.GetEntryCountForTesting(), 0u);
}

TEST(DirCache, LoadDefaultsAndExactText) {
  CDirCache cache;
  // The uppercase TIMEOUT and the reversed order must read the same as the saved form, which has
  // timeout 30 and 100 listings.
  LoadInto(cache, "<dircache><TIMEOUT>30</TIMEOUT><maxcachedlisting>100</maxcachedlisting></dircache>");
  const std::string text =
      "<dircache>\r\n<maxcachedlisting>100</maxcachedlisting>\r\n<timeout>30</timeout>\r\n</dircache>\r\n";
  EXPECT_EQ(cache.Save(), text);
  EXPECT_EQ(testing::LoadItem<CDirCache>(text).Save(), text);
  LoadInto(cache, "<dircache><maxcachedlisting>100</maxcachedlisting></dircache>");
  EXPECT_EQ(cache.GetTimeout(), 0u);
  LoadInto(cache, "<dircache/>");
  EXPECT_EQ(cache.GetMaxCachedListingForTesting(), 0u);
  cache.LoadDefaults();
  EXPECT_EQ(cache.Save(), "<dircache>\r\n<maxcachedlisting>0</maxcachedlisting>\r\n<timeout>0</timeout>\r\n</dircache>\r\n");
}

// With timeout 1 (1000 ticks) and each iteration advancing the shared clock, entries expire during
// the run while Clear and assignment from an empty copy race with lookups, stores and drops; the
// count must still stay within 8.
TEST(DirCache, ThreadsListWhileTheCacheIsClearedAndReplaced) {
  ManualClock clock;
  CDirCache cache(clock);
  LoadInto(cache, "<dircache><maxcachedlisting>8</maxcachedlisting><timeout>1</timeout></dircache>");
  const CDirCache fresh(cache);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::string listing;
      for (int i = 0; i < 2000; ++i) {
        const std::string dir = "/d" + std::to_string(i % 13);
        if (!cache.Lookup("u" + std::to_string(t), dir, listing)) cache.Store("u" + std::to_string(t), dir, dir);
        if (i % 97 == 0) cache.DropDirectory(dir);
        clock.Advance(1);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      cache.Clear();
      cache = fresh;
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.GetEntryCountForTesting(), 8u);
}

}  // namespace
}  // namespace ZORAD
