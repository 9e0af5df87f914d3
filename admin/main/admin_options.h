#pragma once

// The administration program's command line:
//   zoraserver [--home DIR] [/uninstall]
//   zoraserver --help | --version
// --home may also be written --home=DIR; /uninstall is found anywhere in an
// argument, in any letter case. Qt's own options (-style fusion, -session
// ID from a session manager, ...) pass to Qt unjudged.

#include <string>
#include <vector>

namespace ZORASRV {

struct TAdminOptions {
  bool help = false;
  bool version = false;
  bool uninstall = false;
  bool homeGiven = false;
  std::string home;
};

// Parses |args| (without the program name). False with |error| set for an
// argument neither the program nor Qt knows, and for a --home without a
// folder: the program then prints the usage and ends with status 2, as the
// engine does.
bool ParseAdminOptions(const std::vector<std::string>& args, TAdminOptions& options, std::string& error);

// The usage lines, for --help and for a command line not understood.
const char* AdminUsage();

}  // namespace ZORASRV
