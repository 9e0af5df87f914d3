/*
 * Turns the engine's argument list into EngineOptions and supplies the usage, help and version
 * texts that the process entry prints. Parsing walks the arguments once, left to right, and each
 * recognised flag sets its field. The first unknown argument, or a --home without a folder, stops
 * it with an error message. Repeats are harmless: a later --home replaces an earlier one, while
 * only the first registration switch is kept.
 */
#include "engine/host/engine_options.h"

#include "engine/base/engine_util.h"

namespace ZORAD {

using platform::service::FindRegistrationSwitch;
using platform::service::RegistrationSwitch;

// Fields already set in |options| are kept unless an argument overwrites them, and on failure the
// fields set before the bad argument stay set.
bool ParseEngineOptions(const std::vector<std::string>& args, EngineOptions& options, std::string& error) {
  static constexpr std::string_view kHomeEquals = "--home=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--home") {
      // --home takes the next argument as its folder: a missing or empty one is an error, and i
      // steps past the folder so that it is not read as a flag.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "--home needs a folder";
        return false;
      }
      options.home = args[++i];
    } else if (arg.starts_with(kHomeEquals)) {
      options.home = arg.substr(kHomeEquals.size());
      if (options.home.empty()) {
        error = "--home needs a folder";
        return false;
      }
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--local-server") {
      options.localServer = true;
    } else if (arg == "--stop") {
      options.stop = true;
    } else if (const auto which = FindRegistrationSwitch({arg}); which != RegistrationSwitch::kNone) {
      if (options.registration == RegistrationSwitch::kNone) options.registration = which;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  return true;
}

const char* EngineUsage() {
  return "usage: zoradsvc [--home DIR] [--local-server]\n"
         "       zoradsvc [--home DIR] --stop\n"
         "       zoradsvc [--home DIR] /regserver | /unregserver | /service\n"
         "       zoradsvc --help | --version\n";
}

// defaultHome goes into the text as given; the process entry passes it without its trailing '/'.
std::string EngineHelp(const std::string& defaultHome) {
  return std::string(EngineUsage()) +
         "\n"
         "The engine of Ostrel FTP Server: serves FTP and FTPS as its home folder's\n"
         "zorad.xml says, and answers the administration program zoraserver on its\n"
         "automation socket.\n"
         "\n"
         "  --home DIR      the home folder; without it $ZORAD_HOME, else\n"
         "                  " + defaultHome + "\n"
         "  --local-server  end 5 seconds after the last administration client has gone\n"
         "  --stop          stop the engine that runs on the home folder (SIGTERM to\n"
         "                  the holder of its zoradsvc.lock), wait for its end and end\n"
         "  /regserver      register the engine for zoraserver, without a service\n"
         "  /service        register it as the systemd service ostrel-ftp-server and\n"
         "                  write the unit\n"
         "  /unregserver    remove the registration and the unit\n"
         "  --help          print this text and end\n"
         "  --version       print the version and end\n"
         "\n"
         "An engine installed in a bin or sbin folder (the package's is /usr/sbin)\n"
         "takes " + std::string(EngineUtil::kInstalledHome) + " as its home when none is named; run from\n"
         "anywhere else, such as a build folder, it takes its program's own folder.\n"
         "\n"
         "Exit status: 0 after an orderly stop, 1 when the engine cannot start\n"
         "(ftpd.log in the home folder says why), 2 for a command line it does not\n"
         "understand. --stop: 0 when the engine has ended or none ran, 1 when it\n"
         "could not be stopped. See zoradsvc(8).\n";
}

// ZORA_VERSION must be a string literal, since it is joined to the text at compile time.
std::string EngineVersion() { return "zoradsvc (Ostrel FTP Server) " ZORA_VERSION "\n"; }

}  // namespace ZORAD
