/*
 * Adapts the activity log's LineGate to client addresses: each call reads the clock once and hands
 * it, with the address as dotted text, to the gate, which decides whether the line is written and
 * collects the skips to report.
 */
#include "engine/log/log_budget.h"

#include "engine/base/ipv4_text.h"
#include "platform/log/skipped_text.h"

namespace ZORAD {
namespace {

// The address bounds become the gate's per-source bounds, and the server bounds its whole-log
// bounds.
platform::log::LineGateLimits GateLimits(const LogBudgetLimits& limits) {
  platform::log::LineGateLimits gate;
  gate.sourceBurst = limits.addressBurst;
  gate.sourcePerMinute = limits.addressPerMinute;
  gate.logBurst = limits.serverBurst;
  gate.logPerMinute = limits.serverPerMinute;
  gate.maxSources = limits.maxAddresses;
  return gate;
}

}  // namespace

CLogBudget::CLogBudget(const Clock& clock, const Limits& limits)
    : clock_(clock), gate_(GateLimits(limits), clock.Now()) {}

bool CLogBudget::Take(uint32_t address, LineKind kind, size_t bytes, std::vector<Skipped>& tellFirst) {
  return gate_.Take(FormatDottedAddress(address), kind, bytes, clock_.Now(), tellFirst);
}

bool CLogBudget::TakeOwn(size_t bytes, std::vector<Skipped>& tellFirst) {
  // An empty source name marks the engine's own lines, and they are counted as kept.
  return gate_.Take({}, LineKind::kKept, bytes, clock_.Now(), tellFirst);
}

void CLogBudget::TakeDue(std::vector<Skipped>& tell) { gate_.TakeDue(clock_.Now(), tell); }

void CLogBudget::TakeUntold(std::vector<Skipped>& tell) { gate_.TakeUntold(tell); }

std::string CLogBudget::SkippedText(const Skipped& skipped) const {
  return platform::log::SkippedText(skipped, gate_.Limits(), {"address", "addresses"});
}

}  // namespace ZORAD
