#pragma once

// The paths a configuration names, judged before the program sends it, as
// the engine will judge them when it loads it: the engine runs as root, and
// follows a symbolic link on the way to a configured file or folder only
// when nobody but root or its own user could have made it or could change
// it (platform/files/guarded_path.h); any other link refuses the path,
// which then names nothing (a refused home refuses the account's logins,
// a refused welcome file gives no welcome, a refused log file no log).
// The administrator is told which paths and links before the settings go,
// and may keep them (the link may be mended later).
//
// An account names its home, its welcome file, the folders of its rights
// (with "$(HOME)" its home), its virtual directories (real and mapped
// paths) and its virtual links' targets; the server its welcome file and
// its log file. Bare names lie in the engine's home (engine_place.h); a
// relative path with a folder is the engine's own business and not judged.

#include <optional>
#include <string>
#include <vector>

namespace ZORASRV {

class IConfDialogs;
class TGroupConf;
class TServerConf;

struct TRefusedPath {
  std::string path;
  std::string link;  // the link on its way that fails the rule

  bool operator==(const TRefusedPath&) const = default;
};

// The absolute |path| when a link on its way refuses it.
std::optional<TRefusedPath> RefusedPath(const std::string& path);

// In the order above, each path once.
std::vector<TRefusedPath> RefusedPathsOf(const TGroupConf& account);
std::vector<TRefusedPath> RefusedPathsOf(const TServerConf& server);

// The question the administrator is asked: the language text, then each
// link on a line of its own, with the paths behind it (those that are not
// the link itself) indented below it.
std::string RefusedPathsQuestion(const std::vector<TRefusedPath>& refused);

// Asks it through |dialogs| when |account| (or |server|) names a refused
// path; true when none does or the administrator keeps them.
bool ConfirmConfiguredPaths(IConfDialogs& dialogs, const TGroupConf& account);
bool ConfirmConfiguredPaths(IConfDialogs& dialogs, const TServerConf& server);

}  // namespace ZORASRV
