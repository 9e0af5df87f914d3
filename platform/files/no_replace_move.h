#pragma once

// Renames that never replace their target. A rename onto an existing name
// is refused, not carried out over it: an entry that is there stays there.
//
// Within one file system the rename is renameat2(RENAME_NOREPLACE), which
// checks and renames in one step. File systems that do not offer the flag
// get link(2) then unlink(2) for entries that are not directories (link
// refuses an existing name just as well, in the same step) and a refusal
// for directories. Never a look for the target and then a plain rename: an
// entry made between the two would be replaced.
//
// Between file systems nothing can be renamed; a regular file is then
// moved by copying (MoveFileByCopy), which may take long: callers on I/O
// threads hand it to the blocking pool. Directories and other entries are
// not moved between file systems.

#include <functional>
#include <string>

// Both paths are resolved real paths (real_path.h) and are reached without
// following anything (resolved_access.h): a path that no longer leads
// where it did when it was resolved is refused (kFailed).

namespace platform::files {

enum class MoveResult {
  kMoved,
  kTargetExists,     // nothing done
  kOtherFileSystem,  // nothing done: |to| lies on another file system
  kFailed,           // nothing done (missing source, rights, ...)
};

// Renames the entry |from| (a symbolic link is renamed as a link) to |to|.
MoveResult RenameWithoutReplacing(const std::string& from, const std::string& to);

// The same for the entry |from| of the folder |fromDir| and the name |to|
// in |toDir| (each one component, neither followed): 0, or an errno
// (EEXIST when |to| stands there, EPERM for a directory on a file system
// without the flag).
int RenameAtWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to);

// Moves the regular file |from| to |to| by copying: |to| is created anew
// (never replacing an entry there) with |from|'s permission bits, its bytes
// and its modification time, flushed to the disk, and only then is |from|
// unlinked. On any failure the partial copy is removed and |from| stays.
// A |from| that is not a regular file (a link, a directory) is refused.
// Blocks for as long as the copy takes; |stopped| (when set) is asked
// between chunks of 64 MiB, and a true answer fails the move.
MoveResult MoveFileByCopy(const std::string& from, const std::string& to, const std::function<bool()>& stopped = {});

// Tests only: with a |beforeLink|, renames take the way of file systems
// without RENAME_NOREPLACE, and |beforeLink| runs just before it first
// touches the target's name (where another process may make an entry in
// the meantime). An empty function restores renameat2.
void UseLinkFallbackForTesting(std::function<void()> beforeLink);

}  // namespace platform::files
