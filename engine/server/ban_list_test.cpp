/*
 * Drives the ban list with a ManualClock that advances in milliseconds, checking exclusive expiry,
 * replacement with sweeping, and wide arithmetic.
 */
#include "engine/server/ban_list.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(BanListTest, BanHoldsForItsLengthThenLapses) {
  ManualClock clock;
  CBanList bans(clock);
  bans.Ban(0x0100007F, 60);
  EXPECT_TRUE(bans.IsBanned(0x0100007F));
  EXPECT_FALSE(bans.IsBanned(0x0200007F));
  clock.Advance(59999);
  EXPECT_TRUE(bans.IsBanned(0x0100007F));
  clock.Advance(1);
  EXPECT_FALSE(bans.IsBanned(0x0100007F));
  EXPECT_EQ(bans.Size(), 0u);  // the look dropped the expired entry
}

TEST(BanListTest, ALaterBanReplacesAndSweepsExpiredEntries) {
  ManualClock clock;
  CBanList bans(clock);
  bans.Ban(1, 10);
  bans.Ban(2, 100);
  clock.Advance(20000);
  // Entry 1 ended at 10000 and is swept here; entry 2 now ends at 25000 instead of 100000.
  bans.Ban(2, 5);  // shorter now
  EXPECT_EQ(bans.Size(), 1u);
  clock.Advance(5000);
  EXPECT_FALSE(bans.IsBanned(2));
}

TEST(BanListTest, LongBansDoNotWrap) {
  ManualClock clock;
  CBanList bans(clock);
  bans.Ban(1, 4000000000u);  // longer than 32-bit milliseconds can hold
  // At 3000000000 seconds the clock is still short of the 4000000000-second ban.
  clock.Advance(uint64_t{3000000000} * 1000);
  EXPECT_TRUE(bans.IsBanned(1));
}

}  // namespace
}  // namespace ZORAD
