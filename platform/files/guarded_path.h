#pragma once

// The folders an account's configuration names (its home, and the folders
// of its rights, virtual directories and virtual links) are resolved when
// the configuration loads, and what they resolve to is then served as root.
// Whoever can change a symbolic link on the way could point such a path
// anywhere: a local user who owns the folder holding an FTP home replaces
// the home by a link to a folder only root may read, and the next load
// gives the account that folder. So the resolution here follows a symbolic
// link only when nobody but root (or the engine's own user) can have made
// it or can change where it stands:
//  - the link is owned by root or by the engine's user, and
//  - every folder on the way to it (from "/" to the folder holding it, as
//    they really are, earlier links followed) is owned by root or by the
//    engine's user and writable by neither its group nor others.
// (The rule itself, sticky folders and group write included: trust_rule.h.)
// A link that fails the rule refuses the whole path. Plain folders are never
// judged: a path without a link resolves as real_path.h resolves it, whoever
// owns its folders (/home/bob/ftp).
//
// Letter case is resolved on the way as letter_case.h says. The walk holds
// a descriptor of each folder it passes and reads each link through its own
// descriptor, so what it judged is what it followed. The answer is a path
// without links; acting on it later is the command layer's business
// (resolved_access.h).

#include <string>
#include <string_view>

#include "platform/files/trust_rule.h"

namespace platform::files {

struct GuardedPath {
  // The resolved path of an existing entry (no link, ".", ".." or empty
  // component left); when a component is missing or cannot be examined,
  // the path's lexical form (empty and "." components and a trailing '/'
  // dropped), as real_path.h's ResolveConfiguredPath gives it. Empty when
  // the path is relative or empty, or refused.
  std::string path;
  // Refused: the symbolic link that fails the rule, as the walk met it (its
  // folder resolved, its own name).
  std::string refusedLink;
  // The whole path resolved to an existing entry; and that entry is a
  // folder.
  bool exists = false;
  bool directory = false;
};

GuardedPath ResolveGuardedPath(std::string_view path);

}  // namespace platform::files
