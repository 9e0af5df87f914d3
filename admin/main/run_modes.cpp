#include "admin/main/run_modes.h"

namespace ZORASRV {

TRunModeItem CheckedRunModeItem(TRunMode stored) {
  if (stored == TRunMode::kClean) return TRunModeItem::kClean;
  if (stored == TRunMode::kNolog) return TRunModeItem::kNolog;
  return TRunModeItem::kRealtime;
}

const char* AppliedRunMode(TRunMode stored) {
  if (stored == TRunMode::kClean) return kCleanMode;
  if (stored == TRunMode::kNolog) return kNologMode;
  return kRealtimeMode;
}

void TRunModes::ChooseClean() {
  settings_->SetRunMode(TRunMode::kClean);
  target_->SetRunMode(kCleanMode);
}

void TRunModes::ChooseRealtime() { ChooseWithEvents(TRunMode::kRealtime); }

void TRunModes::ChooseNolog() { ChooseWithEvents(TRunMode::kNolog); }

void TRunModes::ChooseWithEvents(TRunMode mode) {
  const TRunMode stored = settings_->RunMode();
  if (stored == mode) return;
  target_->SetScreenLog(mode == TRunMode::kRealtime);
  settings_->SetRunMode(mode);
  // From the other mode with events they are on already.
  if (stored != TRunMode::kRealtime && stored != TRunMode::kNolog) target_->SetRunMode(AppliedRunMode(mode));
}

}  // namespace ZORASRV
