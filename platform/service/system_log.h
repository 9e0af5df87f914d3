#pragma once

// The system's own log (syslog(3)), where a service reports that it started
// and stopped. Messages are written as given, never as a format.

#include <string_view>

namespace platform::service {

enum class SystemLogLevel { kInfo, kWarning, kError };

// Opens the log under |ident| (kept for the process's lifetime).
void OpenSystemLog(const char* ident);
void WriteSystemLog(SystemLogLevel level, std::string_view message);

}  // namespace platform::service
