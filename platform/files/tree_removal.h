#pragma once

// Removal of a directory with everything below it, safe against symbolic
// links: no link is ever followed. A link inside the tree is removed as a
// link and its target is left untouched, and a directory that is swapped for
// a link while the removal runs is refused rather than entered.
//
// The walk works on directory descriptors (openat/unlinkat with
// O_NOFOLLOW|O_DIRECTORY), so its cost is linear in the number of entries.
// It keeps a bounded number of descriptors open however deep the tree is;
// returning to a directory whose descriptor was let go re-opens it through
// ".." and checks that it is the same directory.
//
// The removal goes on past entries it cannot remove, as rm -r does, and
// reports the failure at the end. It blocks on the file system: callers on
// I/O threads hand it to the blocking pool, and may have it stop early.

#include <functional>
#include <string>

namespace platform::files {

// Removes the directory |path| and all its contents. |path| itself must be a
// directory, not a symbolic link to one (a trailing '/' does not change
// that); the root "/" is refused. |stopped| (when set) is asked between
// entries: when it answers true the removal ends there, what is removed
// stays removed, and the answer is false. True when the whole tree is gone.
bool RemoveTree(const std::string& path, const std::function<bool()>& stopped = {});

}  // namespace platform::files
