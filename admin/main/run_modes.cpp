/*
 * Carries out the menu's run-mode choices. Each choice writes the stored mode, and the target is
 * asked only for what changes: the log switch between realtime and nolog, plus a full apply when
 * leaving clean or an unknown mode.
 */
#include "admin/main/run_modes.h"

namespace ZORASRV {

TRunMode AppliedRunMode(TRunMode stored) { return stored == TRunMode::kUnknown ? TRunMode::kRealtime : stored; }

void TRunModes::ChooseClean() {
  settings_->SetRunMode(TRunMode::kClean);
  target_->SetRunMode(TRunMode::kClean);
}

void TRunModes::ChooseRealtime() { ChooseWithEvents(TRunMode::kRealtime); }

void TRunModes::ChooseNolog() { ChooseWithEvents(TRunMode::kNolog); }

void TRunModes::ChooseWithEvents(TRunMode mode) {
  const TRunMode stored = settings_->RunMode();
  if (stored == mode) return;
  // The connection lines are switched before the stored mode changes and before any apply.
  target_->SetScreenLog(mode == TRunMode::kRealtime);
  settings_->SetRunMode(mode);
  // From the other mode with events they are on already.
  if (stored != TRunMode::kRealtime && stored != TRunMode::kNolog) target_->SetRunMode(mode);
}

}  // namespace ZORASRV
