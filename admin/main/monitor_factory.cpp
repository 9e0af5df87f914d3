/*
 * Builds the live monitor for the main form and returns it through the IMonitorEvents interface
 * that callers use.
 */
#include "admin/main/live_monitor.h"
#include "admin/main/monitor_events.h"

namespace ZORASRV {

std::unique_ptr<IMonitorEvents> NewMonitor(TMainForm& form) { return std::make_unique<TLiveMonitor>(form); }

}  // namespace ZORASRV
