#include "engine/host/engine_options.h"

namespace ZORAD {

using platform::service::FindRegistrationSwitch;
using platform::service::RegistrationSwitch;

bool ParseEngineOptions(const std::vector<std::string>& args, EngineOptions& options, std::string& error) {
  static constexpr std::string_view kHomeEquals = "--home=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--home") {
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
    } else if (arg == "--local-server") {
      options.localServer = true;
    } else if (const auto which = FindRegistrationSwitch({arg}); which != RegistrationSwitch::None) {
      if (options.registration == RegistrationSwitch::None) options.registration = which;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  return true;
}

const char* EngineUsage() {
  return "usage: zoradsvc [--home DIR] [--local-server]\n"
         "       zoradsvc [--home DIR] /regserver | /unregserver | /service\n";
}

}  // namespace ZORAD
