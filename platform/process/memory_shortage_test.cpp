#include "platform/process/memory_shortage.h"

#include <gtest/gtest.h>

#include <new>

namespace platform::process {
namespace {

// A shortage that passes: the work is done once memory is back; the
// fallback stands in while it is not.
TEST(MemoryShortage, WorkIsTriedAgainUntilMemoryIsBackAndTheFallbackStandsIn) {
  int attempts = 0;
  EXPECT_TRUE(RunDespiteMemoryShortage([&] {
    if (++attempts < 3) throw std::bad_alloc();
  }));
  EXPECT_EQ(attempts, 3);

  int fallbacks = 0;
  EXPECT_TRUE(RunDespiteMemoryShortage([] { throw std::bad_alloc(); }, [&] { ++fallbacks; }));
  EXPECT_EQ(fallbacks, 1);

  EXPECT_FALSE(RunDespiteMemoryShortage([] { throw std::bad_alloc(); }, {}, std::chrono::milliseconds(250)));
}

}  // namespace
}  // namespace platform::process
