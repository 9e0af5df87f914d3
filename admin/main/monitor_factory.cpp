#include "admin/main/live_monitor.h"
#include "admin/main/monitor_events.h"

namespace ZORASRV {

// The live monitor's one line: it returns the monitor once it is built.
std::unique_ptr<IMonitorEvents> NewMonitor(TMainForm& form) { return std::make_unique<TLiveMonitor>(form); }

}  // namespace ZORASRV
