#pragma once

// Every file or folder either program reaches by a path a document, a
// setting or a dialog names (an account's home, the folders of its rights,
// virtual directories and virtual links, welcome files, the activity log,
// the certificate and its pass phrase) is reached here, and what it finds
// is then used as root. Whoever can change a symbolic link on the way could
// point such a path anywhere: a local user who owns the folder holding an
// FTP home replaces the home by a link to a folder only root may read, or
// his welcome file by a link to /etc/shadow, and the next load serves it.
// So the walk here follows a symbolic link only when nobody but root (or
// this process's own user, or the user it judges for) can have made it or
// can change where it stands:
//  - the link is owned by root or by that user, and
//  - every folder on the way to it (from "/" to the folder holding it, as
//    they really are, earlier links followed) is owned by root or by that
//    user and writable by neither its group nor others.
// (The rule itself, sticky folders and group write included: trust_rule.h.)
// A link that fails the rule refuses the whole path. Plain folders are never
// judged: a path without a link resolves as real_path.h resolves it, whoever
// owns its folders (/home/bob/ftp).
//
// Letter case is resolved on the way as letter_case.h says. The walk holds
// a descriptor of each folder it passes and reads each link through its own
// descriptor, so what it judged is what it followed; a file is then opened
// through the descriptor of the folder the walk ended in, never by its path
// again (regular_file.h). A configured folder's resolved path is handed on
// instead, and acting on it later is the command layer's business
// (resolved_access.h).

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/files/resolved_access.h"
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
  // Why the walk stopped short of the whole path (ENOENT, EACCES, EMFILE
  // ...); 0 when it got through or was refused.
  int error = 0;
};

// |user| is trusted beside root (trust_rule.h).
GuardedPath ResolveGuardedPath(std::string_view path, uid_t user = ::geteuid());

// What walks of many paths in a row (a configuration loaded: its homes,
// rights and virtual folders, thousands of them sharing their folders) have
// found on their way: for each folder and each name asked in it, the entry
// there (its spelling on disk, what lstat(2) told, where a link points),
// and a folder's names without regard to case once one was missing. So a
// folder that many paths share is looked at once, not once per path, and
// each is judged by the same rule. A walk that needs a folder it has not
// opened opens it again and goes on only when it is still the folder it
// was; else it walks afresh. What it finds is what the disk held when a
// folder was first looked at, within the one load that keeps the memo.
// Not thread-safe: one thread's loads.
class GuardedWalkMemo {
 public:
  explicit GuardedWalkMemo(uid_t user = ::geteuid());
  ~GuardedWalkMemo();
  GuardedWalkMemo(const GuardedWalkMemo&) = delete;
  GuardedWalkMemo& operator=(const GuardedWalkMemo&) = delete;

  uid_t User() const { return user_; }
  // Entries looked at in folders so far (each once).
  size_t LookupsForTesting() const;

  struct Entries;

 private:
  friend GuardedPath ResolveGuardedPath(std::string_view path, GuardedWalkMemo& memo);
  uid_t user_;
  std::unique_ptr<Entries> entries_;
};

// ResolveGuardedPath for the memo's user, through |memo|.
GuardedPath ResolveGuardedPath(std::string_view path, GuardedWalkMemo& memo);

// Where the last entry of a path lies under the rule: the folder holding it,
// held open as the walk reached it, and its name there. A last entry that is
// a symbolic link is followed like any other (or refuses the path), so what
// the name stands for when the walk ends is no link, or nothing yet.
struct GuardedPlace {
  Descriptor folder;       // O_PATH descriptor of the folder holding the entry
  std::string folderPath;  // that folder's resolved path
  std::string name;        // the entry's name there (as spelled on disk when it exists)
  bool exists = false;     // an entry stood there when the walk looked
  std::string refusedLink;  // as in GuardedPath
  // The walk followed a link on its way; every folder above the one
  // holding the entry passes the rule (which folder a caller writes in,
  // and whether nobody else could swap it for another, is its own
  // judgement of |folder|).
  bool linksFollowed = false;
  bool wayTrusted = false;
  // Why there is no place: an errno (ENOENT for a missing folder on the
  // way, EISDIR for a path that ends in a folder), or EACCES when refused.
  int error = 0;

  explicit operator bool() const { return error == 0; }
  // folderPath and name joined.
  std::string Path() const;
};

// A relative |path| is taken from the current folder, as open(2) takes it.
GuardedPlace ResolveGuardedPlace(std::string_view path, uid_t user = ::geteuid());

// What ftpd.log and the program say of a refused path, after the path:
// "the symbolic link <link>, or a folder on the way to it, is owned or
// writable by a user other than root".
std::string RefusedLinkReason(std::string_view link);

}  // namespace platform::files
