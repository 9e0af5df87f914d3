#pragma once

// ParallelFor: independent work on many items spread over the machine's
// processors for one call, as the engine's start reads the accounts of a
// large site (each read on its own: its element parsed, its paths looked
// at on the disk). A few items are worked through on the calling thread:
// threads cost more than they save below a few thousand.
//
// Each index is worked once, on some thread, with nothing shared between
// two items but what the worker shares itself. The first exception stops
// the items not begun yet and is thrown again once every thread has ended.

#include <cstddef>
#include <functional>

namespace ZORAD {

// Items below this are worked through on the calling thread.
inline constexpr size_t kParallelItems = 2048;
// The same for items that are each a run of a few hundred small ones.
inline constexpr size_t kParallelChunks = 8;

// Each thread makes its worker with |makeWorker| before its first item and
// drops it after its last (a thread's own set-up, such as a load's memo of
// the disk, lives in the worker); the worker runs for each index that
// thread takes.
// |minimum| items make it worth the threads (fewer are worked through on
// the calling thread); a thread takes |batch| items at a time.
using ParallelWorker = std::function<void(size_t index)>;
void ParallelFor(size_t count, const std::function<ParallelWorker()>& makeWorker, size_t minimum = kParallelItems,
                 size_t batch = 64);

}  // namespace ZORAD
