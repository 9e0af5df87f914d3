#pragma once

// The identifiers of control connections: one counter for the whole process,
// seeded once from the server statistics so that identifiers go on from run
// to run, and never handing out the same identifier twice during a run.
//
// Thread-safe.

#include <cstdint>

namespace ZORAD {

// Sets the counter unless it has been seeded already (a later seed could
// only make identifiers repeat). Returns true when this call seeded it.
bool SeedConnectionIds(uint32_t counter);
bool AreConnectionIdsSeeded();

// The counter plus one, which becomes the counter. 0 is never handed out.
uint32_t NextConnectionId();

}  // namespace ZORAD
