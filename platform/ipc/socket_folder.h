#pragma once

// The file-system side of local sockets: the automation socket's own
// folder, a socket file left behind by an engine that has gone, the
// socket's mode, and folders of one user alone.

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::ipc {

// Makes the socket's folder (with any missing parents) when it is missing.
// The folder is the socket's own: on every start it gets mode 0750, this
// process's user as owner and group |group| (when given), so that a folder
// left by an earlier start with another owner or mode cannot lock the
// administrators out or let others in. A folder that holds anything but the
// socket (a shared folder such as /tmp) is left as it is. False with
// |error| when the folder cannot be made or set, or the path is no folder.
bool PrepareSocketFolder(const std::string& socketPath, std::optional<gid_t> group, std::string* error);

// Clears the way for binding |socketPath|: nothing there is fine; a socket
// nobody answers on is removed. False with |error| when another process
// answers on it, or something that is not a socket is in the way.
bool ClearStaleSocket(const std::string& socketPath, std::string* error);

// Mode 0660 and, when given and permitted, group |group| for the bound
// socket. False with |error| when the mode cannot be set.
bool SetSocketAccess(const std::string& socketPath, std::optional<gid_t> group, std::string* error);

// Whether |path| is a folder (not a symbolic link) of this process's user
// that nobody else may enter (no rights for group or others), as a per-user
// runtime folder is.
bool IsPrivateFolder(const std::string& path);

// Makes |path| a folder of this process's user alone: made mode 0700 when
// missing (its parent must exist); an existing one must be a folder, not a
// link, owned by this user, and is set to mode 0700. False with |error|
// otherwise.
bool EnsurePrivateFolder(const std::string& path, std::string* error);

}  // namespace platform::ipc
