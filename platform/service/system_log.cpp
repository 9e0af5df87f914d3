#include "platform/service/system_log.h"

#include <syslog.h>

#include <string>

#include "platform/text/visible_text.h"

namespace platform::service {

void OpenSystemLog(const char* ident) { ::openlog(ident, LOG_PID | LOG_NDELAY, LOG_DAEMON); }

void WriteSystemLog(SystemLogLevel level, std::string_view message) {
  int priority = level == SystemLogLevel::kError ? LOG_ERR
                 : level == SystemLogLevel::kWarning ? LOG_WARNING
                                                    : LOG_INFO;
  // No byte that is no UTF-8 reaches the journal as it came.
  std::string text;
  platform::text::AppendValidUtf8(text, message);
  ::syslog(priority, "%s", text.c_str());
}

}  // namespace platform::service
