#include "engine/transfer/transfer_pacing.h"

#include <gtest/gtest.h>

namespace ZORAD::TransferPacing {
namespace {

TEST(TransferPacingTest, ChunksAreCutByWhatIsLeftTheLimitAndTheChannel) {
  struct Case {
    uint64_t total, position;
    uint32_t limit;
    bool ssl;
    uint64_t expected;
  } cases[] = {
      {0, 0, 0, false, 0},                          // empty file: nothing to send
      {60, 100, 0, false, 0},                       // restart beyond the end
      {1000, 0, 0, false, 1000},                    // small file in one chunk
      {5ull << 30, 0, 0, false, kPlainChunk},       // files past 4 GiB keep 64-bit sizes
      {5ull << 30, (5ull << 30) - 7, 0, false, 7},  // the tail of a large file
      {1000000, 0, 0, true, kSslChunk},
      {1000000, 0, 10000, false, 10000},            // a limited download sends one limit
      {1000000, 995000, 10000, false, 5000},
      {1000000, 0, 500000, false, kPlainChunk},     // a high limit is still one chunk
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextChunkSize(c.total, c.position, c.limit, c.ssl), c.expected)
        << c.total << " " << c.position << " " << c.limit << " " << c.ssl;
  }
}

TEST(TransferPacingTest, ReceiveBufferFollowsTheUploadLimit) {
  EXPECT_EQ(ReceiveBufferSize(0, false), kPlainReceiveBuffer);
  EXPECT_EQ(ReceiveBufferSize(0, true), kSslReceiveBuffer);
  EXPECT_EQ(ReceiveBufferSize(1500, false), 2048u);
  EXPECT_EQ(ReceiveBufferSize(100, false), kSmallBuffer);
  EXPECT_EQ(ReceiveBufferSize(100000, false), 100352u);
  EXPECT_EQ(ReceiveBufferSize(100000, true), kSslReceiveBuffer);
  EXPECT_EQ(ReceiveBufferSize(1u << 30, false), kPlainReceiveBuffer);
}

TEST(TransferPacingTest, WindowsLastAsLongAsTheirBytesMayTake) {
  EXPECT_FALSE(IsOverLimit(1u << 30, 0));
  EXPECT_FALSE(IsOverLimit(9999, 10000));
  EXPECT_TRUE(IsOverLimit(10000, 10000));
  EXPECT_EQ(WindowDelayMs(10000, 10000, 0), 1000u);
  EXPECT_EQ(WindowDelayMs(10000, 10000, 300), 700u);
  EXPECT_EQ(WindowDelayMs(10000, 10000, 1000), 0u);  // the window lasted long enough
  EXPECT_EQ(WindowDelayMs(10000, 10000, 5000), 0u);
  EXPECT_EQ(WindowDelayMs(1, 1000000, 0), 1u);       // at least one millisecond
  EXPECT_EQ(WindowDelayMs(15000, 10000, 0), 1500u);
  EXPECT_EQ(WindowDelayMs(10000, 0, 0), 0u);
}

}  // namespace
}  // namespace ZORAD::TransferPacing
