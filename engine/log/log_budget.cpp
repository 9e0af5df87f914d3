#include "engine/log/log_budget.h"

namespace ZORAD {

CLogBudget::CLogBudget(const Clock& clock, uint64_t bytesPerPeriod, Tick periodMs)
    : clock_(clock), bytesPerPeriod_(bytesPerPeriod), periodMs_(periodMs) {}

CLogBudget::Decision CLogBudget::Take(size_t bytes) {
  const Tick now = clock_.Now();
  Decision decision;
  if (!started_ || now - periodStart_ >= periodMs_) {
    started_ = true;
    periodStart_ = now;
    used_ = 0;
    spent_ = false;
    decision.skippedBefore = TakeUntold();
  }
  // Once a line was skipped, the rest of the period is skipped too, so that
  // the log never shows a flood as lines with holes in between.
  if (spent_ || used_ + bytes > bytesPerPeriod_) {
    spent_ = true;
    ++skipped_;
    return decision;
  }
  used_ += bytes;
  decision.write = true;
  return decision;
}

uint64_t CLogBudget::TakeUntold() {
  const uint64_t untold = skipped_;
  skipped_ = 0;
  return untold;
}

std::string CLogBudget::SkippedText(uint64_t skipped) const {
  return "skipped " + std::to_string(skipped) + " command and reply lines: over " +
         std::to_string(bytesPerPeriod_ / 1024) + " KiB of log in " + std::to_string(periodMs_ / 1000) + " s";
}

}  // namespace ZORAD
