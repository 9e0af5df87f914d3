#pragma once

// The line that tells skipped lines of a log (line_gate.h), naming the
// bound that skipped them:
//   "skipped 12 lines of 192.0.2.7: one address may log 4096 KiB at once and 2048 KiB a minute"
//   "skipped 40 lines of 20 addresses: one address may log ..."
//   "skipped 1 line: the whole log may grow by 65536 KiB at once and 16384 KiB a minute"
// with the owner's word for a source ("address", "source").

#include <string>
#include <string_view>

#include "platform/log/line_gate.h"

namespace platform::log {

struct SourceNouns {
  std::string_view one = "source";
  std::string_view many = "sources";
};

std::string SkippedText(const LineGate::Skipped& skipped, const LineGateLimits& limits,
                        const SourceNouns& nouns = SourceNouns());

}  // namespace platform::log
