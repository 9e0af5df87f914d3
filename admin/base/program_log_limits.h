#pragma once

// The bounds of each of the administration program's own logs (its
// exception log, its messages on stderr): each source 16 KiB at once and
// 4 KiB a minute, the whole log 256 KiB at once and 64 KiB a minute. A
// program that logs only its own faults stays far inside.

#include "platform/log/line_gate.h"

namespace ZORASRV {

inline constexpr platform::log::LineGateLimits kProgramLogLimits = {
    .sourceBurst = 16 * 1024,
    .sourcePerMinute = 4 * 1024,
    .logBurst = 256 * 1024,
    .logPerMinute = 64 * 1024,
    .maxSources = 256,
};

}  // namespace ZORASRV
