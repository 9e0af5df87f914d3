#pragma once

// What the window says when a change of the server's settings was saved
// that the running server takes only when it next starts
// (TServerConf::StartSettings): the address, port and type it listens on,
// and the activity log's file. Judged against what the running server took
// when it started, so that a change back to it says nothing.

#include <string>

#include "admin/model/server_conf.h"

namespace ZORASRV {

// The box's text (language texts), or empty when |saved| is what the
// server runs with already (|running|).
std::string StartSettingsNotice(const TServerConf::TStartSettings& saved, const TServerConf::TStartSettings& running);
// The same against the engine's runningConfig text; empty for an empty
// text (a stopped server takes every setting when it starts). Throws
// Exception for a text that is no document.
std::string StartSettingsNotice(const TServerConf& saved, const std::string& runningConfig);

}  // namespace ZORASRV
