#include "platform/log/allowance.h"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

TEST(Allowance, TheBurstGoesAtOnceAndGrowsBackByTheMinute) {
  Allowance bucket(1000, 600, 0);
  EXPECT_TRUE(bucket.IsFull());
  EXPECT_TRUE(bucket.Take(1000));
  EXPECT_FALSE(bucket.Take(1));
  bucket.Refill(100);  // a tenth of a unit: nothing whole yet, nothing lost
  EXPECT_EQ(bucket.Level(), 1u);
  bucket.Refill(30000);
  EXPECT_EQ(bucket.Level(), 300u);
  EXPECT_FALSE(bucket.Take(300, 1));  // |keep| must remain after the take
  EXPECT_TRUE(bucket.Take(299, 1));
  bucket.Refill(30000 + 24 * 3600 * 1000ull);  // a day fills it, no more
  EXPECT_TRUE(bucket.IsFull());
  EXPECT_EQ(bucket.Level(), 1000u);
}

TEST(Allowance, TimeThatRunsBackEarnsNothingAndYearsDoNotOverflow) {
  Allowance bucket(64ull << 20, 16ull << 20, 5000);
  ASSERT_TRUE(bucket.Take(64ull << 20));
  bucket.Refill(1000);
  EXPECT_EQ(bucket.Level(), 0u);
  bucket.Refill(5000 + 60000);
  EXPECT_EQ(bucket.Level(), 16ull << 20);
  bucket.Refill(~Tick{0});
  EXPECT_TRUE(bucket.IsFull());
}

}  // namespace
}  // namespace platform::log
