#pragma once

// What the new-user dialog and the new-user wizard hand to the main window,
// which creates the account from it. The dialogs only check and compose these
// texts; they never talk to the engine.

#include <string>
#include <vector>

namespace ZORASRV {

struct TNewUserInfo {
  // The existing user whose settings the new one takes; empty for none. When
  // set, homeDir and homeAccess are empty: the copy brings its own.
  std::string copyFrom;
  std::string name;
  // The stored password text: "{clear}..." or a digest, or "{NTAuth}domain".
  std::string authText;
  std::string homeDir;
  // The first directory-access entry, letters then ",$(HOME)", e.g. "RLI,$(HOME)".
  std::string homeAccess;
};

struct TNewGroupInfo {
  std::string name;
  // The existing group whose settings the new one takes; empty for none.
  std::string copyFrom;
};

}  // namespace ZORASRV
