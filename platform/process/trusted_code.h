#pragma once

// Code the engine loads or runs in its own process or with its own rights
// (the operator's authentication library and program) is trusted only when
// nobody but root or the engine's own user could have put it there, the way
// sshd's StrictModes judges a user's files: otherwise any account that may
// write the file or its folder could run code as the engine (often root)
// and accept every login. The rule is platform/files/trust_rule.h.

#include <string>

namespace platform::process {

// Empty when |path| may be loaded or run; otherwise why not, naming the file
// or folder at fault. Judged: the folder that holds the name |path|, and
// the file there, which must be a regular file, not a symbolic link (a
// link is not followed: the engine's home holds its code itself). Both
// must be owned by root or by this process's effective user and writable
// by neither group nor others. |path| must exist.
std::string UntrustedCodeReason(const std::string& path);

}  // namespace platform::process
