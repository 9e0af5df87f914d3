#pragma once

// The sizes and pauses of a data transfer: how much one step sends or
// receives and how long a speed-limited transfer waits between windows.
//
// A limited transfer runs in windows: each window carries about one
// second of data at the configured rate (a download sends chunks of at
// most the limit, an upload receives into a buffer of about the limit).
// After every chunk the transfer pauses until the window has lasted as
// long as its bytes so far may take (WindowDelayMs); when a window's bytes
// reach the limit, the next window starts after that pause. A window of
// several chunks (a limit above the largest chunk) is so spread over its
// second rather than sent at once.
//
// Pure functions; thread-safe.

#include <cstdint>

namespace ZORAD::TransferPacing {

// Largest chunk per step without and with TLS.
constexpr uint64_t kPlainChunk = 262144;
constexpr uint64_t kSslChunk = 65536;
// Receive buffers: the plain size, the TLS cap, the least size.
constexpr uint32_t kPlainReceiveBuffer = 262144;
constexpr uint32_t kSslReceiveBuffer = 65536;
constexpr uint32_t kSmallBuffer = 2048;
constexpr uint32_t kBufferGranularity = 1024;

// The next chunk of a listing or download: what is left from |position|
// to |total|, at most |limit| bytes when a limit is set (0: none), and at
// most one chunk of the channel's kind. 0 when nothing is left.
uint64_t NextChunkSize(uint64_t total, uint64_t position, uint32_t limit, bool ssl);

// |size| raised to the next multiple of the buffer granularity.
uint32_t RoundUpToGranularity(uint32_t size);

// The receive buffer an upload wants: the plain size, or the upload limit
// rounded up when it is smaller; on TLS at most the TLS cap; never below
// the small buffer.
uint32_t ReceiveBufferSize(uint32_t uploadLimit, bool ssl);

// True when |limit| is set and |windowBytes| have reached it.
bool IsOverLimit(uint64_t windowBytes, uint32_t limit);

// Milliseconds to wait before the next window: the time |windowBytes| take
// at |limit| bytes per second (truncated, at least 1 ms) less the
// |windowElapsedMs| the window has already lasted; 0 when it lasted long
// enough or no limit is set.
uint64_t WindowDelayMs(uint64_t windowBytes, uint32_t limit, uint64_t windowElapsedMs);

}  // namespace ZORAD::TransferPacing
