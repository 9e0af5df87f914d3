#pragma once

// TServerStatData: the server's statistics as the monitor shows them: the
// running flag and start time it follows from the engine's events, and the
// counters of GetServerStat (since start, and the permanent totals).

#include <cstdint>

#include "idl/variant.h"

namespace ZORASRV {

struct TServerStatData {
  bool running = false;
  uint64_t connections = 0;
  uint64_t filesDown = 0;
  uint64_t filesUp = 0;
  uint64_t bytesDown = 0;
  uint64_t bytesUp = 0;
  double startTime = 0;
  uint64_t totalConnections = 0;
  uint64_t totalFilesDown = 0;
  uint64_t totalFilesUp = 0;
  uint64_t totalBytesDown = 0;
  uint64_t totalBytesUp = 0;
  uint64_t totalRunSeconds = 0;

  // Reads GetServerStat's 25 elements: 64-bit counters as two words, high
  // first, at [0] [2] [4] [6] [8] (since start) and [13] [15] [17] [19] [21]
  // [23] (totals); the start time [10] only while startTime is exactly 0,
  // so that a start seen as an event wins. [11] and [12] are not used.
  void Read(const ZorasvcLib::Variant& stat);
};

}  // namespace ZORASRV
