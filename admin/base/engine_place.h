#pragma once

// Where the engine this program administers keeps its files, and as whom it
// runs, as the program learns them when it attaches (main):
//  - its home folder, where the engine takes a file name without a folder
//    (welcome files, the activity log, the certificate);
//  - its user, whose symbolic links the engine follows beside root's
//    (platform/files/trust_rule.h), so that the program judges the paths
//    it sends the engine as the engine will.
// Until then: this program's own folder and its own user.
//
// Set on the GUI thread before a dialog reads it.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ZORASRV {

// |folder| gets a trailing '/'; an empty one goes back to the default.
void SetEngineHome(std::string_view folder);
// Ends with '/'.
std::string EngineHome();
// EngineHome() followed by |name|.
std::string EnginePath(std::string_view name);

void SetEngineUser(uid_t user);
uid_t EngineUser();

}  // namespace ZORASRV
