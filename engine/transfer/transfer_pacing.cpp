/*
 * Sizes each send or receive step and the pause that holds a speed-limited window to its rate; the
 * functions share no state.
 */
#include "engine/transfer/transfer_pacing.h"

#include <algorithm>

namespace ZORAD::TransferPacing {

uint64_t NextChunkSize(uint64_t total, uint64_t position, uint32_t limit, bool ssl) {
  if (position >= total) return 0;
  uint64_t chunk = total - position;
  // A set limit also caps the chunk, so 5000 bytes left with a limit of 10000 sends 5000.
  if (limit != 0) chunk = std::min<uint64_t>(chunk, limit);
  return std::min(chunk, ssl ? kSslChunk : kPlainChunk);
}

uint32_t RoundUpToGranularity(uint32_t size) {
  // The sum is done in 64 bits so that sizes near UINT32_MAX do not wrap: 100000 becomes 100352,
  // which is 98 × 1024.
  const uint64_t rounded = (uint64_t{size} + kBufferGranularity - 1) / kBufferGranularity * kBufferGranularity;
  return static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX / kBufferGranularity * kBufferGranularity));
}

uint32_t ReceiveBufferSize(uint32_t uploadLimit, bool ssl) {
  uint32_t size = kPlainReceiveBuffer;
  // A limit of 100 rounds up to 1024, and the floor below then raises it to 2048.
  if (uploadLimit != 0 && uploadLimit < kPlainReceiveBuffer) size = RoundUpToGranularity(uploadLimit);
  if (ssl) size = std::min(size, kSslReceiveBuffer);
  return std::max(size, kSmallBuffer);
}

bool IsOverLimit(uint64_t windowBytes, uint32_t limit) { return limit != 0 && windowBytes >= limit; }

uint64_t WindowDelayMs(uint64_t windowBytes, uint32_t limit, uint64_t windowElapsedMs) {
  if (limit == 0) return 0;
  const double needed = static_cast<double>(windowBytes) / static_cast<double>(limit) * 1000.0;
  // 15000 bytes at 10000 per second need 1500 ms.
  const uint64_t neededMs = std::max<uint64_t>(1, static_cast<uint64_t>(needed));
  return neededMs > windowElapsedMs ? neededMs - windowElapsedMs : 0;
}

}  // namespace ZORAD::TransferPacing
