#pragma once

// The engine's command line:
//   zoradsvc [--home DIR] [--local-server]
//   zoradsvc [--home DIR] --stop
//   zoradsvc [--home DIR] /regserver | /unregserver | /service
//   zoradsvc --help | --version
// --home may also be written --home=DIR. The registration switches may be
// introduced by '-' and written in any letter case.

#include <string>
#include <vector>

#include "platform/service/registration.h"

namespace ZORAD {

struct EngineOptions {
  std::string home;  // empty: $ZORAD_HOME, else EngineUtil::DefaultHomeFolder
  // Started by the administration program: ends once its last automation
  // client has gone.
  bool localServer = false;
  // --stop: stop the engine that runs on the home folder, and end.
  bool stop = false;
  platform::service::RegistrationSwitch registration = platform::service::RegistrationSwitch::kNone;
  // --help (or -h) and --version: print and end, nothing else runs.
  bool help = false;
  bool version = false;
};

// Parses |args| (without the program name). False with |error| set for an
// unknown argument or a --home without a folder.
bool ParseEngineOptions(const std::vector<std::string>& args, EngineOptions& options, std::string& error);

// The usage text for the error message.
const char* EngineUsage();
// What --help prints: the usage, what each argument does, and
// |defaultHome|, the home this program takes when none is named.
std::string EngineHelp(const std::string& defaultHome);
// What --version prints: the program, the product and its version.
std::string EngineVersion();

}  // namespace ZORAD
