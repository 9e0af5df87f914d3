#include "admin/main/run_modes.h"

namespace ZORASRV {

TRunModeItem CheckedRunModeItem(const std::string& stored) {
  if (stored == kCleanMode) return TRunModeItem::kClean;
  if (stored == kNologMode) return TRunModeItem::kNolog;
  return TRunModeItem::kRealtime;
}

void TRunModes::ChooseClean() {
  *stored_ = kCleanMode;
  target_->SetRunMode(kCleanMode);
}

void TRunModes::ChooseRealtime() {
  if (*stored_ == kRealtimeMode) return;
  target_->SetScreenLog(true);
  const bool eventsOn = *stored_ == kNologMode;
  *stored_ = kRealtimeMode;
  if (!eventsOn) target_->SetRunMode(kRealtimeMode);
}

void TRunModes::ChooseNolog() {
  if (*stored_ == kNologMode) return;
  target_->SetScreenLog(false);
  const bool eventsOn = *stored_ == kRealtimeMode;
  *stored_ = kNologMode;
  if (!eventsOn) target_->SetRunMode(kNologMode);
}

}  // namespace ZORASRV
