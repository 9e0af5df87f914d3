#pragma once

// The start the main-window scenarios share.

#include <memory>
#include <string>

#include "admin/monitor/engine_client.h"

namespace ZORASRV::admin_driver {

// Loads the settings of the home folder |home| as the program does, with the
// first run already behind it, and attaches a client to the engine's
// automation socket |socket|. Null, with "|scenario|: reason" on stderr, when
// the engine cannot be reached. A scenario changes further settings after
// this call.
std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket);

}  // namespace ZORASRV::admin_driver
