#pragma once

// What an engine started by hand in the foreground says once, on its
// standard error, when it has started: where its FTP server listens (or
// that it does not, and why), its home folder and logs, where the
// administration program reaches it, and how it stops. A service says it
// in the system log instead, and a local server is the administration
// program's own, so neither prints it.

#include <cstdint>
#include <string>

namespace ZORAD {

class CEngineHost;

struct EngineWhereabouts {
  std::string serverName;
  std::string address;  // dotted decimal, 0.0.0.0 for every address
  uint32_t port = 0;
  bool serverStarted = false;
  bool autoStart = false;
  std::string home;              // ending with '/'
  std::string activityLog;       // empty when the activity log is switched off
  std::string automationSocket;  // empty when the socket did not open
};

// The message, lines ending with '\n'.
std::string ForegroundBanner(const EngineWhereabouts& where);

// The facts of the engine |host| runs; call it once Start succeeded.
EngineWhereabouts DescribeRunningEngine(const CEngineHost& host);

}  // namespace ZORAD
