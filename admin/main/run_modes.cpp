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

void TRunModes::ChooseRealtime() {
  const TRunMode stored = settings_->RunMode();
  if (stored == TRunMode::kRealtime) return;
  target_->SetScreenLog(true);
  settings_->SetRunMode(TRunMode::kRealtime);
  if (stored != TRunMode::kNolog) target_->SetRunMode(kRealtimeMode);
}

void TRunModes::ChooseNolog() {
  const TRunMode stored = settings_->RunMode();
  if (stored == TRunMode::kNolog) return;
  target_->SetScreenLog(false);
  settings_->SetRunMode(TRunMode::kNolog);
  if (stored != TRunMode::kRealtime) target_->SetRunMode(kNologMode);
}

}  // namespace ZORASRV
