#pragma once

// The engine's command line:
//   zoradsvc [--home DIR] [--local-server]
//   zoradsvc [--home DIR] /regserver | /unregserver | /service
// --home may also be written --home=DIR. The registration switches may be
// introduced by '-' and written in any letter case.

#include <string>
#include <vector>

#include "platform/service/registration.h"

namespace ZORAD {

struct EngineOptions {
  std::string home;  // empty: $ZORAD_HOME, else the program's folder
  // Started by the administration program: ends once its last automation
  // client has gone.
  bool localServer = false;
  platform::service::RegistrationSwitch registration = platform::service::RegistrationSwitch::None;
};

// Parses |args| (without the program name). False with |error| set for an
// unknown argument or a --home without a folder.
bool ParseEngineOptions(const std::vector<std::string>& args, EngineOptions& options, std::string& error);

// The usage text for the error message.
const char* EngineUsage();

}  // namespace ZORAD
