/*
 * Builds the one line that reports skipped log lines, naming the bound that skipped them: the
 * whole log's limits for a whole-log skip, otherwise one source's limits, after either the source
 * itself or a count of sources in the caller's plural noun.
 */
#include "platform/log/skipped_text.h"

namespace platform::log {
namespace {

constexpr uint64_t kKiB = 1024;

// Integer division rounds down, so 800 bytes a minute reads "0 KiB", as the tests expect.
std::string KiB(uint64_t bytes) { return std::to_string(bytes / kKiB) + " KiB"; }

}  // namespace

std::string SkippedText(const LineGate::Skipped& skipped, const LineGateLimits& limits, const SourceNouns& nouns) {
  // Only a count of exactly 1 takes the singular.
  std::string text = "skipped " + std::to_string(skipped.lines) + (skipped.lines == 1 ? " line" : " lines");
  using Scope = LineGate::Skipped::Scope;
  if (skipped.scope == Scope::kWholeLog) {
    return text + ": the whole log may grow by " + KiB(limits.logBurst) + " at once and " + KiB(limits.logPerMinute) +
           " a minute";
  }
  text += " of ";
  if (skipped.scope == Scope::kSources) {
    text += std::to_string(skipped.sources) + " ";
    text += nouns.many;
  } else {
    text += skipped.source;
  }
  text += ": one ";
  text += nouns.one;
  return text + " may log " + KiB(limits.sourceBurst) + " at once and " + KiB(limits.sourcePerMinute) + " a minute";
}

}  // namespace platform::log
