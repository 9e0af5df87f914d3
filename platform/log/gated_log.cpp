#include "platform/log/gated_log.h"

#include <algorithm>

namespace platform::log {

std::string_view SourceOfLine(std::string_view text) {
  return text.substr(0, std::min({text.find(':'), text.size(), GatedLog::kMaxSourceLength}));
}

GatedLog::GatedLog(const LineGateLimits& limits, SourceNouns nouns, Clock clock)
    : nouns_(nouns), clock_(std::move(clock)), gate_(limits, clock_()) {}

bool GatedLog::Write(std::string_view text, const LineOrigin& origin, const Writer& write) {
  std::string_view source = origin.source.empty() ? SourceOfLine(text) : origin.source;
  // A line that names nothing at all still has a source: the empty text
  // would be the owner's own.
  if (source.empty()) source = "-";
  const bool written = gate_.Take(source, origin.kind, text.size() + kLineFrame, clock_(), told_);
  WriteTold(write);
  if (written) write(text);
  return written;
}

void GatedLog::TellDue(const Writer& write) {
  gate_.TakeDue(clock_(), told_);
  WriteTold(write);
}

void GatedLog::TellAll(const Writer& write) {
  gate_.TakeUntold(told_);
  WriteTold(write);
}

void GatedLog::WriteTold(const Writer& write) {
  for (const LineGate::Skipped& skipped : told_) write(SkippedText(skipped, gate_.Limits(), nouns_));
  told_.clear();
}

}  // namespace platform::log
