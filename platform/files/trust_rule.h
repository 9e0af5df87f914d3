#pragma once

// The one rule by which the engine, running as root, judges what others may
// have changed under it: a file it runs or loads as its own code
// (platform/process/trusted_code.h) and a symbolic link on the way to a
// configured file or folder (guarded_path.h). Only root and the engine's
// own user are trusted, and only with what no group and no other user may
// write. A sticky folder writable by all (/tmp) fails it like any other:
// its sticky bit only keeps others from removing what is there, and once an
// entry goes (a cleaner removes it) anyone may make it again.
//
// |user| is the trusted user beside root: this process's own, unless a
// caller judges for another process (the administration program judges the
// engine's paths as the engine, running as its own user, will judge them).

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace platform::files {

// Root or |user|.
bool IsTrustedOwner(uid_t owner, uid_t user = ::geteuid());
// Its group or other users may write it (whatever else the mode says).
bool OthersMayWrite(mode_t mode);

// Empty when the file |file| (what fstat(2) tells of it) is held as the
// rule asks: owned by root or |user| and writable by neither group nor
// others; else why not: "is owned by user 1000, not by root or the
// engine's user", "may be written by others (mode 0666)".
std::string UntrustedFileReason(const struct stat& file, uid_t user = ::geteuid());

// A folder a trusted owner has and nobody else may write in. |folder| and
// |link| are what lstat(2) tells of them.
bool IsTrustedFolder(const struct stat& folder, uid_t user = ::geteuid());
// A symbolic link a trusted owner made (the mode of a link means nothing).
bool IsTrustedLink(const struct stat& link, uid_t user = ::geteuid());

// A folder the same, except that the members of |writers| may write in it
// too: a folder an installation gives a group of people trusted with what
// lies there (the administrators' own folder for the certificate).
bool IsTrustedFolderSharedWith(const struct stat& folder, gid_t writers, uid_t user = ::geteuid());

}  // namespace platform::files
