#pragma once

// What a connected TCP socket still holds of what it was given: the bytes
// not yet sent and those sent but not yet acknowledged by the peer. A
// download counts its bytes as they leave by this, not as they are handed
// to the kernel, which takes a slow client's bytes in bursts of a large
// part of its send buffer.

#include <cstdint>

namespace ZORAD {

// 0 when it cannot be told (not a TCP socket, closed).
uint64_t SocketQueuedBytes(int fd);

}  // namespace ZORAD
