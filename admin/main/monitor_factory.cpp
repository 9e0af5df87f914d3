#include "admin/main/monitor_events.h"

namespace ZORASRV {

// The live monitor's one line: it returns the monitor once it is built.
std::unique_ptr<IMonitorEvents> NewMonitor(TMainForm&) { return std::make_unique<TNoMonitor>(); }

}  // namespace ZORASRV
