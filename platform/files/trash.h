#pragma once

// Deleting to the Trash, following freedesktop.org's Trash layout, so
// that the desktop's file manager shows and restores what the engine
// trashed.
//
// An item goes to the home Trash of the engine's account,
// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash), when it lies on the
// same file system; otherwise to $topdir/.Trash-$uid, where $topdir is the
// top directory of the item's file system. A $topdir Trash is created with
// mode 0700 and used only when it is a real directory (not a link) owned by
// the engine's user.
//
// The move first claims a unique name by creating info/<name>.trashinfo
// exclusively (name, name.2, name.3, ...), then renames the item into
// files/<name> without replacing anything there; when that fails, the
// record is removed again. The item itself is never followed: a symbolic
// link is trashed as a link. Nothing is ever copied: an item that cannot be
// renamed into a Trash stays where it is and the call fails.
//
// A Trash is bounded (trash_bound.h): the oldest items leave it as a new
// one comes, and an item beyond the bound on its own is deleted instead.

#include <optional>
#include <string>

#include "platform/files/trash_bound.h"

namespace platform::files {

// Moves the file, directory or link at the resolved real path |path| to the
// Trash, reached without following anything (resolved_access.h): a path
// whose folder no longer resolves to itself is left alone. True on success
// (the item is gone from its place). |bound| replaces DefaultTrashBound.
bool MoveToTrash(const std::string& path, std::optional<TrashBound> bound = std::nullopt);

// The two halves of MoveToTrash.
struct TrashTarget {
  std::string item;          // the item's absolute path (its folder resolved)
  std::string directory;     // the Trash directory (holding files/ and info/)
  std::string recordedPath;  // Path of the record: absolute, or from $topdir
  bool topdir = false;       // a $topdir/.Trash-$uid, checked before use
};

// Where |path| would go; nullopt when the item does not exist or no Trash
// applies (for instance the root or a name that is "." or "..").
std::optional<TrashTarget> FindTrashFor(const std::string& path);

// Moves |target.item| into |target.directory|, creating the Trash and its
// files/ and info/ folders (mode 0700) when missing.
bool MoveIntoTrash(const TrashTarget& target, std::optional<TrashBound> bound = std::nullopt);

}  // namespace platform::files
