#pragma once

// What the main-window scenarios share: the start, and waiting for what a
// scenario expects.

#include <functional>
#include <memory>
#include <string>

#include "admin/monitor/engine_client.h"

namespace ZORASRV::admin_driver {

// Loads the settings of the home folder |home| as the program does, with the
// first run already behind it, and attaches a client to the engine's
// automation socket |socket|; when |socket| names a registration file
// (*.json), to the engine it registers, started as a local server when none
// listens, as the program does. Null, with "|scenario|: reason" on stderr,
// when the engine cannot be reached. A scenario changes further settings
// after this call.
std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket);

// Processes events until |done| holds; false when |limitMs| passes first.
bool WaitFor(const std::function<bool()>& done, int limitMs);

}  // namespace ZORASRV::admin_driver
