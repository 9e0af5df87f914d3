#pragma once

// Paths of entries that a file command is about to create, remove or
// rename, in the spelling the disk uses.
//
// Letter case: the system expects names to match without regard to case
// (letter_case.h). An entry that exists is found in its on-disk spelling;
// an entry that does not exist yet keeps the spelling it was given, below
// its directory's on-disk spelling, so a new name is created as the client
// wrote it.
//
// Links: the entry itself is what a command removes or renames; a symbolic
// link as the last component is the link, not where it leads. The
// directory that holds the entry is fully resolved, so the command acts in
// the very directory whose rights were judged.

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The on-disk spelling of the absolute |path|: every component resolved
// when the whole path resolves; else, when the directory holding the last
// component resolves, that spelling followed by the last component as
// given; else |path| unchanged.
std::string SpellLikeDisk(std::string_view path);

// The entry |path| names, not followed: its directory fully resolved
// (real_path.h), then its last component in its on-disk spelling (as given
// when there is no such entry). nullopt for a path that is not
// absolute, for "/", for a last component "." or "..", and when the
// directory does not resolve.
std::optional<std::string> ResolveEntryPath(std::string_view path);

// The last component of the absolute |path| ("" for "/").
std::string_view LastComponent(std::string_view path);

}  // namespace platform::files
