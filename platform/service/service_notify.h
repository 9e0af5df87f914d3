#pragma once

// Readiness notifications to systemd for a Type=notify service, spoken
// directly on $NOTIFY_SOCKET (a datagram per message) so the engine needs no
// libsystemd. Every call is a no-op when the process was not started by
// systemd.

#include <string_view>

namespace platform::service {

// True when $NOTIFY_SOCKET names a socket to report to.
bool StartedBySystemd();

// Sends |state| (e.g. "READY=1"); true when it was delivered.
bool Notify(std::string_view state);

inline bool NotifyReady() { return Notify("READY=1"); }
inline bool NotifyStopping() { return Notify("STOPPING=1"); }

}  // namespace platform::service
