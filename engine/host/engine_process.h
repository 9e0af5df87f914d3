#pragma once

// The engine program's entry: the command line, the registration switches,
// one running engine per home folder, then the engine's host until it is
// told to stop.
//
// Exit codes: 0 after an orderly stop, after a registration switch that
// worked, and when another engine already runs on the same home folder
// (it is left alone); 1 when the engine could not start (its error log, when
// it could be opened, says why) or a registration switch failed; 2 for a
// command line it does not understand.

#include <string>
#include <vector>

namespace ZORAD {

// |args| without the program name.
int RunEngineProcess(const std::vector<std::string>& args);

// The lock file that keeps a second engine off a home folder.
inline constexpr char kInstanceLockName[] = "zoradsvc.lock";

}  // namespace ZORAD
